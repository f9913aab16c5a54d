#!/usr/bin/env bash
# Configures and builds into a build folder: build/ by default, build-asan/
# with --sanitize (AddressSanitizer + UndefinedBehaviorSanitizer),
# build-plain/ with --plain (only the plain scalar kernel forms compiled, so
# that the reference path stays alive), build-tsan/ with --tsan
# (ThreadSanitizer; its concurrency test: `ctest --test-dir build-tsan -R Concurrent`).
# GIFAPI_WERROR=1 turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
flags=(-DCMAKE_BUILD_TYPE=Release)
case "${1:-}" in
  --sanitize)
    dir=build-asan
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DGIFAPI_SANITIZE=ON -DGIFAPI_BUILD_BENCH=OFF)
    ;;
  --plain)
    dir=build-plain
    flags=(-DCMAKE_BUILD_TYPE=Release -DGIFAPI_DISABLE_SIMD=ON -DGIFAPI_BUILD_BENCH=OFF)
    ;;
  --tsan)
    dir=build-tsan
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DGIFAPI_TSAN=ON -DGIFAPI_BUILD_BENCH=OFF)
    ;;
esac
# CI builds (GIFAPI_WERROR=1) fail on any warning.
if [[ "${GIFAPI_WERROR:-0}" == 1 ]]; then
  flags+=(-DGIFAPI_WERROR=ON)
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
echo "$dir"
