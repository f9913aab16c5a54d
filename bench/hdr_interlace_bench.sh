#!/usr/bin/env bash
# The video reader's two frame filters against FFmpeg's own on the same
# 1080p clips, in one run, as the cost per frame of the filter alone.
#
#   bench/hdr_interlace_bench.sh [--build DIR] [--runs N] [--work DIR] [--keep]
#
# Makes two 2-second 1920x1080 clips with ffmpeg:
#   pq   10-bit HEVC, BT.2020, PQ (testsrc2 carried to PQ by zscale);
#   1080i H.264, 30 interlaced frames a second woven from 60 fields.
# Ours: bench/hdr_interlace_bench (the tone map, or bwdif through our
# Deinterlacer, both on the calling thread), which times the filter alone.
# FFmpeg: ffmpeg -benchmark decoding the clip to nothing with the filter and
# without it, one thread each; the difference per frame is the filter's:
#   tone map   zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,
#              tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=pc,format=gbrp
#   deinterlace bwdif=mode=send_frame
# Prints the median of N (5) runs of each and the ratio ours / ffmpeg.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
runs=5
work=""
keep=0
while (($#)); do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/hdr-bench.XXXXXX")
  ((keep)) || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
command -v ffmpeg >/dev/null || { echo "missing ffmpeg" >&2; exit 1; }

cmake --build "$build" --target hdr_interlace_bench >/dev/null
ours="$build/bench/hdr_interlace_bench"
ff() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }

echo "making the clips in $work" >&2
ff -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=2 \
  -vf "zscale=tin=bt709:min=bt709:pin=bt709:t=smpte2084:m=bt2020nc:p=bt2020:npl=203,format=yuv420p10le" \
  -c:v libx265 -preset ultrafast -x265-params "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:log-level=error" \
  "$work/pq.mp4"
ff -f lavfi -i testsrc2=size=1920x1080:rate=60:duration=2 -vf tinterlace=interleave_top,fieldorder=tff \
  -flags +ildct+ilme -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$work/1080i.mp4"
frames=60

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Wall seconds of one ffmpeg decode, optionally through a filter.
ffmpeg_seconds() {
  local clip=$1 filter=${2:-}
  local args=(-threads 1 -i "$clip")
  [[ -n "$filter" ]] && args+=(-filter_threads 1 -vf "$filter")
  ffmpeg -hide_banner -nostdin -benchmark "${args[@]}" -f null - 2>&1 |
    sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p'
}

# Microseconds a frame: ours, then FFmpeg's (with filter minus without).
compare() {
  local name=$1 mode=$2 clip=$3 filter=$4
  local mine=() theirs=()
  for ((i = 0; i < runs; ++i)); do
    mine+=("$("$ours" "$mode" "$clip" | awk '{print $2}')")
    local with without
    with=$(ffmpeg_seconds "$clip" "$filter")
    without=$(ffmpeg_seconds "$clip")
    theirs+=("$(awk -v a="$with" -v b="$without" -v n="$frames" 'BEGIN {print (a - b) * 1e6 / n}')")
  done
  local m t
  m=$(printf '%s\n' "${mine[@]}" | median)
  t=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-12s ours %9.0f us/frame   ffmpeg %9.0f us/frame   ours/ffmpeg %.2f\n' "$name" "$m" "$t" \
    "$(awk -v a="$m" -v b="$t" 'BEGIN {print a / b}')"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors" >&2
compare "tone map" tonemap "$work/pq.mp4" \
  "zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=pc,format=gbrp"
compare "deinterlace" deinterlace "$work/1080i.mp4" "bwdif=mode=send_frame"
