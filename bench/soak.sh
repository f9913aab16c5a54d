#!/usr/bin/env bash
# Long videos: peak memory and the staging folder's size over a whole
# conversion, and whether memory grows with the clip's length.
#
#   bench/soak.sh [--build DIR] [--work DIR] [--keep] [--quick] [--clean]
#
# Makes with ffmpeg (H.264, testsrc2 with moving noise, 30 fps; --clean
# without the noise):
#   hd      60 s at 1920x1080
#   long    600 s at 640x360 (and its first 60 s as "short", to show that
#           memory does not grow with length)
# and converts each with gifconv (defaults: 20 fps, 540 wide), sampling the
# process's resident memory and the size of its staging folder every 0.2 s.
# Printed per clip: wall seconds, peak RSS (MB), RSS at 10 %, 50 % and 90 % of
# the run, peak staging size (MB), staged frames; and as a peer in the same
# run, ffmpeg's peak RSS for its one-pass GIF of the same clip. --quick makes
# the clips ten times shorter. The noise gives every frame new colours, the
# worst case for the palette's list of distinct colours (16 bytes each),
# which is what memory between the stages grows with.
# Needs: ffmpeg, GNU du.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
work=""
keep=0
scale=1
filter="noise=alls=12:allf=t"
while (($#)); do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --quick) scale=10; shift ;;
    --clean) filter="null"; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")
  ((keep)) || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
gifconv="$build/cli/gifconv"
[[ -x "$gifconv" ]] || { echo "no gifconv in $build" >&2; exit 1; }

make_clip() {  # name size seconds
  [[ -f "$work/$1.mp4" ]] && return
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$2:rate=30:duration=$3" \
    -vf "$filter" -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$work/$1.mp4"
}

# Runs a command, sampling its RSS (and a staging folder when given) until it
# ends: "seconds peak_rss_mb rss10 rss50 rss90 peak_staging_mb".
sample() {  # staging-folder command...
  local staging=$1; shift
  local samples=() peak=0 stage=0 s
  "$@" >/dev/null 2>&1 &
  local pid=$!
  local t0; t0=$(date +%s.%N)
  while kill -0 "$pid" 2>/dev/null; do
    s=$(awk '/VmRSS/ {print int($2/1024)}' "/proc/$pid/status" 2>/dev/null || echo "")
    if [[ -n "$s" ]]; then
      samples+=("$s")
      ((s > peak)) && peak=$s
    fi
    if [[ -n "$staging" && -d "$staging" ]]; then
      # Files come and go while du counts: its complaints are not figures.
      s=$(du -sm "$staging" 2>/dev/null | cut -f1 | head -n 1 || true)
      ((${s:-0} > stage)) && stage=$s
    fi
    sleep 0.2
  done
  wait "$pid" || { echo "failed: $*" >&2; return 1; }
  local n=${#samples[@]}
  local t1; t1=$(date +%s.%N)
  printf '%.1f %d %d %d %d %d\n' "$(echo "$t1 - $t0" | bc)" "$peak" "${samples[$((n / 10))]:-0}" \
    "${samples[$((n / 2))]:-0}" "${samples[$((n * 9 / 10))]:-0}" "$stage"
}

make_clip hd 1920x1080 $((60 / scale))
make_clip long 640x360 $((600 / scale))
make_clip short 640x360 $((60 / scale))

printf '%-6s %8s %9s %7s %7s %7s %12s %9s %11s\n' clip seconds peak_MB rss10 rss50 rss90 staging_MB frames ffmpeg_MB
for clip in hd short long; do
  read -r secs peak r10 r50 r90 stage < <(sample "$work/tempgif" "$gifconv" -q "$work/$clip.mp4" -o "$work/$clip.gif")
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/$clip.gif")
  read -r _ ffpeak _ _ _ _ < <(sample "" ffmpeg -loglevel error -y -i "$work/$clip.mp4" \
    -vf "fps=20,scale=540:-1:flags=lanczos" "$work/$clip-ff.gif")
  printf '%-6s %8s %9s %7s %7s %7s %12s %9s %11s\n' "$clip" "$secs" "$peak" "$r10" "$r50" "$r90" "$stage" "$frames" "$ffpeak"
done
