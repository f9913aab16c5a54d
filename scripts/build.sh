#!/usr/bin/env bash
# Configures and builds into a build folder: build/ by default, build-asan/
# with --sanitize (AddressSanitizer + UndefinedBehaviorSanitizer), build-tsan/
# with --tsan (ThreadSanitizer: run its tests with
# TSAN_OPTIONS=suppressions=$PWD/tests/tsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
flags=(-DCMAKE_BUILD_TYPE=Release)
if [[ "${1:-}" == "--sanitize" ]]; then
  dir=build-asan
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DGIFAPI_SANITIZE=ON -DGIFAPI_BUILD_BENCH=OFF)
elif [[ "${1:-}" == "--tsan" ]]; then
  dir=build-tsan
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DGIFAPI_TSAN=ON -DGIFAPI_BUILD_BENCH=OFF)
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
echo "$dir"
