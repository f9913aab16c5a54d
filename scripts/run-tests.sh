#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# --sanitize runs the same tests in an ASan + UBSan build, --plain in a build
# with only the plain kernel forms.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
dir=$(scripts/build.sh "$@" | tail -n 1)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
