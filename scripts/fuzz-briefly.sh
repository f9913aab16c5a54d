#!/usr/bin/env bash
# Builds every fuzz/fuzz_<name>.cpp as a libFuzzer target (clang, with ASan and
# UBSan) and runs each for a short while from its seed corpus. New inputs go to
# a scratch folder; a crash leaves its input there and fails the script.
# Without clang (or its libFuzzer runtime) there is nothing to do: exit 0.
#   FUZZ_SECONDS  time per target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz-briefly: clang is not installed, fuzzing skipped"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
  >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  echo "fuzz-briefly: clang has no libFuzzer runtime, fuzzing skipped"
  exit 0
fi

dir=build-fuzz
# The libraries are instrumented for coverage too, not only the targets.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DGIFAPI_BUILD_FUZZ=ON -DGIFAPI_BUILD_TESTS=OFF -DGIFAPI_BUILD_BENCH=OFF >/dev/null
targets=()
for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$dir" --target "${targets[@]}" -- -j"${FUZZ_BUILD_JOBS:-4}"

status=0
for target in "${targets[@]}"; do
  work=$(mktemp -d "/tmp/$target.XXXXXX")
  seeds=()
  [[ -d "fuzz/corpus/$target" ]] && seeds=("fuzz/corpus/$target")
  echo "fuzz-briefly: $target for ${seconds}s"
  if "$dir/fuzz/$target" "$work" "${seeds[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$work/" -print_final_stats=1 2>"$work/log.txt"; then
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/log.txt" || true
    rm -rf "$work"
  else
    status=1
    tail -n 60 "$work/log.txt"
    echo "fuzz-briefly: $target failed; its input and log are in $work"
  fi
done
exit $status
