#!/usr/bin/env bash
# A batch of short clips: gifconv --each with --jobs 1 (one conversion at a
# time, on every processor's thread) against the default (a job a
# processor), in one run.
#
#   bench/batch_bench.sh [--build DIR] [--clips N] [--seconds S] [--size WxH] [--work DIR] [--keep]
#
# Makes N (64) H.264 clips of S (3) seconds at WxH (640x360), 30 fps, with
# ffmpeg: test patterns, gradients and a Mandelbrot zoom, each with a hue of
# its own. Converts them all with gifconv's defaults (20 fps, 540 wide),
# once with --jobs 1 and once with the default --jobs, each run timed (wall
# seconds), and prints GIFs per minute for both, the speed-up, and the
# number of processors. The two runs' GIFs must be byte-identical.
# Needs: ffmpeg.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
clips=64
seconds=3
size=640x360
work=""
keep=0
while (($#)); do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --clips) clips=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/batch-bench.XXXXXX")
  ((keep)) || trap 'rm -rf "$work"' EXIT
fi
command -v ffmpeg >/dev/null || { echo "missing ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }

cmake --build "$build" --target gifconv >/dev/null
gifconv="$build/cli/gifconv"
processors=$(nproc)

mkdir -p "$work/clips"
echo "making $clips clips of ${seconds} s at $size in $work" >&2
sources=("testsrc2=s=$size:r=30" "mandelbrot=s=$size:r=30" "gradients=s=$size:r=30:speed=0.05" "smptehdbars=s=$size:r=30")
make_clip() {
  local n=$1 source=$2
  ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i "$source" -t "$seconds" \
    -vf "hue=h=$((n * 37 % 360)),noise=alls=6:allf=t" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    "$work/clips/clip$n.mp4"
}
for ((n = 0; n < clips; n++)); do
  make_clip "$n" "${sources[$((n % ${#sources[@]}))]}" &
  (((n + 1) % processors == 0)) && wait
done
wait

inputs=("$work"/clips/clip*.mp4)
run() {  # run NAME ARGS...: prints the wall seconds
  local name=$1
  shift
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  local start end
  start=$(date +%s.%N)
  "$gifconv" -q "$@" --each "${inputs[@]}" --out-dir "$work/$name"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
one=$(run one --jobs 1)
all=$(run default)
for gif in "$work"/one/*.gif; do
  cmp -s "$gif" "$work/default/$(basename "$gif")" || { echo "differs: $(basename "$gif")" >&2; exit 1; }
done
[[ $(ls "$work/default" | wc -l) -eq ${#inputs[@]} ]] || { echo "GIFs missing" >&2; exit 1; }

printf '%d clips of %s s at %s, %d processors; the GIFs of both runs are byte-identical\n' \
  "${#inputs[@]}" "$seconds" "$size" "$processors"
awk -v n="${#inputs[@]}" -v one="$one" -v all="$all" -v p="$processors" 'BEGIN {
  printf "%-34s %8s %12s\n", "run", "wall s", "GIFs/minute"
  printf "%-34s %8.2f %12.1f\n", "--jobs 1 (threads: all processors)", one, n * 60 / one
  printf "%-34s %8.2f %12.1f\n", "default (a job a processor)", all, n * 60 / all
  printf "speed-up %.2fx with %d processors (%.0f%% of %d)\n", one / all, p, 100 * one / all / p, p
}'
