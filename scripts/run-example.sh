#!/usr/bin/env bash
# Installs what is missing, builds, and converts the bundled example video
# (examples/mandelbrot.mp4) into example.gif in the current folder.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
dir=$(scripts/build.sh | tail -n 1)
cd "$here"
"$root/$dir/cli/gifconv" "$root/examples/mandelbrot.mp4" -o example.gif
echo "Wrote $(pwd)/example.gif"
