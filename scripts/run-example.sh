#!/usr/bin/env bash
# Installs what is missing, builds, and converts the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
dir=$(scripts/build.sh | tail -n 1)
"$dir/cli/gifconv" --help
