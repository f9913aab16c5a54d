#!/usr/bin/env bash
# A trim against the whole clip: gifconv on a 60 s 1080p clip, once whole and
# once --start 45 --duration 10 (ten seconds near the end, so the reader
# must seek), each timed (best of R runs, wall seconds), in one run.
#
#   bench/trim_bench.sh [--build DIR] [--runs R] [--threads N] [--work DIR] [--keep]
#
# Makes the clip with ffmpeg (H.264, 30 fps, a key frame every 2 s, a moving
# test pattern with noise) and converts it with gifconv's defaults (20 fps,
# 540 wide). Prints both times and the trim's share of the whole, which
# should stay at most 0.3: a trim reads only its span. Needs: ffmpeg.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
runs=3
threads=""
work=""
keep=0
while (($#)); do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/trim-bench.XXXXXX")
  ((keep)) || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
command -v ffmpeg >/dev/null || { echo "missing ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }

cmake --build "$build" --target gifconv >/dev/null
gifconv="$build/cli/gifconv"
clip="$work/clip1080.mp4"
if [[ ! -f "$clip" ]]; then
  echo "making a 60 s 1080p clip in $work" >&2
  ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=30" -t 60 \
    -vf "noise=alls=4:allf=t" -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p "$clip"
fi

thread_args=()
[[ -n "$threads" ]] && thread_args=(--threads "$threads")
# The best of `runs` wall times of one gifconv run, in seconds.
best() {
  local best_time="" t
  for ((r = 0; r < runs; r++)); do
    local start end
    start=$(date +%s.%N)
    "$gifconv" -q "${thread_args[@]}" "$@" "$clip" -o "$work/out.gif"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z "$best_time" ]] || (($(echo "$t < $best_time" | bc -l))); then best_time=$t; fi
  done
  printf '%.2f' "$best_time"
}

whole=$(best)
trim=$(best --start 45 --duration 10)
printf 'whole 60 s clip:        %s s\n' "$whole"
printf 'trim 10 s at 0:45:      %s s\n' "$trim"
printf 'trim / whole:           %.3f (at most 0.3 wanted)\n' "$(echo "$trim / $whole" | bc -l)"
