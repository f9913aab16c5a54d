#!/usr/bin/env bash
# The Windows job: installs the cross toolchain and wine (install-deps.sh
# --windows), cross-builds gifapi.dll, gifconv.exe and the tests, checks that
# the DLL exports exactly the 17 plain GIFAPI_ names and the GIFAPIX_ extensions, and runs the tests under
# wine, headless, in a throw-away wine prefix: the core suites, the tests of
# the Windows backends, the host test that loads the DLL by name, and
# gifconv.exe. Media are made with Debian's ffmpeg; the identity checks
# compare with the Linux gifconv's GIFs of the same inputs.
#
# Environment: GIFAPI_WIN_BUILD (default build-win), GIFAPI_WIN_DEPS (the
# cross-built libraries, default build-win-deps), GIFAPI_LINUX_BUILD (a Linux
# build folder for the reference gifconv, default build; configured here when
# it does not exist). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

step() { echo "== windows: $* ($((SECONDS - start)) s)"; }
fail() {
  echo "windows: FAILED: $*" >&2
  exit 1
}

step "install"
deps=$(bash scripts/install-deps.sh --windows | tail -n 1)
[[ -f "$deps/stamp" ]] || fail "no cross-built libraries in '$deps'"
jobs=$(nproc)
((jobs > 8)) && jobs=8

step "cross build"
build=${GIFAPI_WIN_BUILD:-build-win}
werror=()
[[ "${GIFAPI_WERROR:-0}" == 1 ]] && werror=(-DGIFAPI_WERROR=ON)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${werror[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DGIFAPI_WIN_DEPS="$deps" >/dev/null
cmake --build "$build" -j "$jobs"
dll="$build/src/api/gifapi.dll"

step "export table"
exports=$(i686-w64-mingw32-objdump -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected=$( (printf '%s\n' AddInputFile CreateConverter DeleteConverter GetProgress GetStep GetTotal GetTotalStep \
  SetCallback SetCancel SetFPS SetFrameBlend SetInputFPS SetInputWidth SetLoop SetScaleFilter SetWidth StartConvert |
  sed 's/^/GIFAPI_/'; printf 'GIFAPIX_%s\n' GetErrorCode GetErrorMessage GetOption GetSkipped GetSkippedCount \
    GetSkippedInput SetOption) | sort)
if [[ "$exports" != "$expected" ]]; then
  diff <(echo "$expected") <(echo "$exports") >&2 || true
  fail "gifapi.dll does not export exactly the 17 plain names and the extensions"
fi
imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
echo "exactly the 17 exports and the extensions; imports: $imports"
for d in $imports; do
  case "$d" in
    kernel32.dll | msvcrt.dll | ole32.dll | gdiplus.dll | mfplat.dll | mfreadwrite.dll | propsys.dll | user32.dll | \
      advapi32.dll | shlwapi.dll | api-ms-win-*) ;;
    *) fail "gifapi.dll needs $d, which is not a system DLL" ;;
  esac
done

step "reference gifconv (Linux)"
linux=${GIFAPI_LINUX_BUILD:-build}
if [[ ! -f "$linux/CMakeCache.txt" ]]; then
  cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGIFAPI_BUILD_TESTS=OFF -DGIFAPI_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$linux" --target gifconv -j "$jobs" >/dev/null
gifconv_linux="$linux/cli/gifconv"

work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

step "media"
media="$work/media"
mkdir -p "$media"
(
  cd "$media"
  ff=(ffmpeg -hide_banner -nostdin -loglevel error -y)
  clip=(-f lavfi -i testsrc2=size=160x120:rate=25:duration=2)
  "${ff[@]}" "${clip[@]}" -c:v libx264 -pix_fmt yuv420p clip.mp4
  "${ff[@]}" "${clip[@]}" -c:v libx264 -bf 0 -pix_fmt yuv420p clip_no_bframes.mp4
  "${ff[@]}" -i clip_no_bframes.mp4 -c copy -metadata:s:v:0 rotate=90 clip_rotated.mp4
  "${ff[@]}" "${clip[@]}" -c:v wmv2 clip.wmv
  # 24 then 60 frames a second; 30 a second with half a second missing.
  x264=(-fps_mode passthrough -c:v libx264 -bf 0 -pix_fmt yuv420p)
  vfr="testsrc2=size=160x120:rate=24:duration=2[a];testsrc2=size=160x120:rate=60:duration=2[b];[a][b]concat=n=2:v=1"
  gaps="testsrc2=size=160x120:rate=30:duration=4,select='not(between(n,30,44))'"
  "${ff[@]}" -filter_complex "$vfr" "${x264[@]}" -video_track_timescale 90000 vfr.mp4
  "${ff[@]}" -filter_complex "$vfr" "${x264[@]}" vfr.mkv
  "${ff[@]}" -filter_complex "$gaps" "${x264[@]}" gaps.mp4
  "${ff[@]}" -filter_complex "$gaps" "${x264[@]}" gaps.mkv
  "${ff[@]}" -f lavfi -i sine=duration=1 -c:a aac audio_only.mp4
  "${ff[@]}" -f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 photo.png
  "${ff[@]}" -i photo.png -dpi 72 photo_72dpi.png
  "${ff[@]}" -i photo.png -pix_fmt bgr24 photo.bmp
  "${ff[@]}" -i photo.png -q:v 3 photo.jpg
  "${ff[@]}" -f lavfi -i testsrc2=size=64x48:rate=4:duration=1 -pix_fmt rgb24 seq_%02d.png
  # A sprite with a soft edge moving over a transparent background.
  "${ff[@]}" -f lavfi -i color=c=black:s=64x48:r=4,format=rgba -frames:v 4 \
    -vf "geq=r='200':g='40+X':b='30':a='clip((9.5-hypot(X+0.5-(12+12*N),Y+0.5-24))*127.5,0,255)'" sprite_%02d.png
) || fail "ffmpeg could not make the test media"
ref() { "$gifconv_linux" -q --width 80 -o "$media/$1" "${@:2}" || fail "Linux gifconv on ${*:2}"; }
ref linux_sequence.gif "$media"/seq_0{1,2,3,4}.png
ref linux_sprite.gif "$media"/sprite_0{1,2,3,4}.png
ref linux_bmp.gif "$media/photo.bmp"
ref linux_h264.gif "$media/clip_no_bframes.mp4"
ref linux_wmv2.gif "$media/clip.wmv"
ref linux_h264_keep.gif --keep-frames "$media/clip.mp4"
ref linux_vfr.gif "$media/vfr.mp4"
ref linux_gaps_keep.gif --keep-frames "$media/gaps.mp4"

step "wine prefix"
# A hung wine process must not hold CI to its limit: every run is bounded.
bounded() { timeout --kill-after=10 "$@"; }
bounded 300 wineboot -i >/dev/null 2>&1 || fail "wineboot"
wineserver -p 60 >/dev/null 2>&1 || true
GIFAPI_WIN_MEDIA=$(winepath -w "$media")
export GIFAPI_WIN_MEDIA

step "tests under wine"
# Sets status, and ok to the count of passed tests (empty when none).
run_under_wine() {  # exe log
  status=0
  bounded 600 wine "$1" --gtest_brief=1 >"$2" 2>&1 || status=$?
  sed -i 's/\r$//' "$2"
  ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$2" | head -n 1)
}
passed=0
failed=0
for exe in "$build"/tests/{quant,scale,gif,convert}/test_*.exe "$build"/tests/win/test_win_{api,platform,host}.exe; do
  [[ -f "$exe" ]] || fail "missing $exe"
  name=$(basename "$exe" .exe)
  log="$work/$name.log"
  # The library's video trace lines go to stdout too; keep them in the log.
  run_under_wine "$exe" "$log"
  # Wine 8 now and then dies of SIGSEGV in its own teardown once a program
  # that decoded through Media Foundation returns from main: every test has
  # passed by then. Such a run is said and made once more; a second death, or
  # any failed test, counts as a failure.
  if ((status > 128)) && [[ -n "$ok" ]] && ! grep -q '^\[  FAILED  \]' "$log"; then
    echo "$name: all ${ok} passed, then wine died at exit (status $status); running it again"
    run_under_wine "$exe" "$log"
  fi
  bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log" | head -n 1)
  passed=$((passed + ${ok:-0}))
  if ((status != 0)) || [[ -z "$ok" ]]; then
    failed=$((failed + ${bad:-1}))
    echo "$name: FAILED (exit $status)" >&2
    grep -vE '^(Frame [0-9]+ :|open|Processed [0-9]+ samples|'$'\t'')' "$log" >&2 || true
  else
    echo "$name: ${ok} passed $(grep -E '^\[  SKIPPED \]' "$log" | head -n 1)"
  fi
  grep -E '^\[ subtype  \]' "$log" || true
done

# The C99 host, linked to the import library (no test framework: its exit
# status says it all).
if bounded 120 wine "$build/tests/win/test_win_c_host.exe" >"$work/c_host.log" 2>&1; then
  passed=$((passed + 1))
  echo "test_win_c_host: passed"
else
  failed=$((failed + 1))
  echo "test_win_c_host: FAILED" >&2
  cat "$work/c_host.log" >&2
fi

# gifconv.exe, the command-line host, against the Linux one: an opaque
# sequence and a transparent one (GDI+ loads the same alpha).
for seq in sequence:seq sprite:sprite; do
  if bounded 120 wine "$build/cli/gifconv.exe" -q --width 80 -o "$work/gifconv.gif" "$media/${seq#*:}"_0{1,2,3,4}.png &&
    cmp -s "$work/gifconv.gif" "$media/linux_${seq%%:*}.gif"; then
    passed=$((passed + 1))
    echo "gifconv.exe: same GIF as the Linux gifconv (${seq%%:*})"
  else
    failed=$((failed + 1))
    echo "gifconv.exe: FAILED (${seq%%:*})" >&2
  fi
done

# Its trace switch, through the DLL's reading of the environment: the trace
# lines reach stdout only with --trace.
quiet=$(bounded 120 wine "$build/cli/gifconv.exe" -q --width 32 -o "$work/trace.gif" "$media/clip.mp4" 2>/dev/null) ||
  quiet="(failed)"
traced=$(bounded 120 wine "$build/cli/gifconv.exe" -q --trace --width 32 -o "$work/trace.gif" "$media/clip.mp4" \
  2>/dev/null) || traced=""
if [[ -z "$quiet" && "$traced" == *"Processed "*" samples"* ]]; then
  passed=$((passed + 1))
  echo "gifconv.exe: trace lines only with --trace"
else
  failed=$((failed + 1))
  echo "gifconv.exe --trace: FAILED (without: '${quiet:0:200}')" >&2
fi

step "done"
echo "windows: $passed passed, $failed failed"
((failed == 0))
