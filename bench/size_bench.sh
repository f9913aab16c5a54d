#!/usr/bin/env bash
# Bytes and picture quality of the size options against Debian's gifsicle as
# a black-box peer: per clip, our plain GIF, ours with -O and --lossy N, and
# gifsicle -O3 / -O3 --lossy=N applied to our plain GIF; PSNR of each against
# the source frames (ffmpeg's psnr filter, both sides sampled at the GIF's
# rate) and the seconds each step takes.
#
#   bench/size_bench.sh [BUILD_DIR] [WORK_DIR]
#
# Clips are made with ffmpeg's test sources (a few seconds at 960x540, the
# GIF 540 wide): a zoom into the Mandelbrot set, a noisy pan over testsrc2,
# and a screen-recording-like clip (flat background, a few moving parts).
# LOSSY_LEVELS (default "20 40 80 140 200") lists our levels and gifsicle's.
set -euo pipefail

build=${1:-build}
work=${2:-$(mktemp -d)}
gifconv=$build/cli/gifconv
levels=${LOSSY_LEVELS:-20 40 80 140 200}

need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v gifsicle >/dev/null || need+=(gifsicle)
if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y "${need[@]}" >/dev/null
fi
[ -x "$gifconv" ] || { echo "no $gifconv: build first (scripts/build.sh)" >&2; exit 1; }
mkdir -p "$work"

make_clips() {
  local c=$work/clips
  mkdir -p "$c"
  [ -f "$c/mandelbrot.mp4" ] || ffmpeg -v error -y -f lavfi -i "mandelbrot=size=960x540:rate=25" -t 4 \
    -pix_fmt yuv420p -c:v libx264 -crf 18 "$c/mandelbrot.mp4"
  [ -f "$c/noisy_pan.mp4" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x540:rate=25" \
    -vf "crop=960:540:x='t*120':y=0,noise=alls=10:allf=t,gblur=sigma=1" -t 4 \
    -pix_fmt yuv420p -c:v libx264 -crf 18 "$c/noisy_pan.mp4"
  [ -f "$c/screen.mp4" ] || ffmpeg -v error -y -f lavfi -i "color=c=0xf0f0f0:s=960x540:r=25" \
    -f lavfi -i "testsrc=size=240x135:rate=25" -f lavfi -i "smptebars=size=300x200:rate=25" \
    -filter_complex "[0][2]overlay=40:40[a];[a][1]overlay=x='400+mod(t*60,300)':y=300" -t 4 \
    -pix_fmt yuv420p -c:v libx264 -crf 16 "$c/screen.mp4"
}

# Mean PSNR (all channels, dB) of a GIF's frames against the source's, both
# at 20 frames per second, the source scaled to the GIF's size.
psnr() {
  local source=$1 gif=$2 size
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$gif")
  ffmpeg -v error -i "$source" -i "$gif" -lavfi \
    "[1]fps=20,format=rgb24[b];[0]fps=20,scale=${size/x/:}:flags=lanczos,format=rgb24[a];[a][b]psnr=stats_file=$work/psnr.txt" \
    -f null - 2>/dev/null
  awk '{for (i = 1; i <= NF; i++) if ($i ~ /^psnr_avg:/) { split($i, a, ":"); if (a[2] != "inf") { s += a[2]; n++ } }}
       END { printf "%.2f", n ? s / n : 0 }' "$work/psnr.txt"
}

# Runs a command, and prints its wall time in seconds.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

row() {  # clip, what, file, seconds, plain bytes
  local bytes
  bytes=$(stat -c %s "$3")
  printf "| %s | %s | %d | %.3f | %s | %s |\n" "$1" "$2" "$bytes" "$(awk -v a="$bytes" -v b="$5" 'BEGIN { print a / b }')" \
    "$(psnr "$work/clips/$1.mp4" "$3")" "$4"
}

make_clips
echo "| clip | GIF | bytes | of plain | PSNR dB | seconds |"
echo "|---|---|---|---|---|---|"
for clip in mandelbrot noisy_pan screen; do
  src=$work/clips/$clip.mp4
  out=$work/$clip
  t=$(timed "$gifconv" -q "$src" -o "$out.gif")
  plain=$(stat -c %s "$out.gif")
  row "$clip" "ours, plain" "$out.gif" "$t" "$plain"
  t=$(timed "$gifconv" -q -O "$src" -o "$out.O.gif")
  row "$clip" "ours -O" "$out.O.gif" "$t" "$plain"
  t=$(timed gifsicle -O3 "$out.gif" -o "$out.gs.gif")
  row "$clip" "gifsicle -O3 of plain (+s)" "$out.gs.gif" "$t" "$plain"
  for n in $levels; do
    t=$(timed "$gifconv" -q --lossy "$n" "$src" -o "$out.L$n.gif")
    row "$clip" "ours --lossy $n" "$out.L$n.gif" "$t" "$plain"
    t=$(timed gifsicle -O3 --lossy="$n" "$out.gif" -o "$out.gsL$n.gif")
    row "$clip" "gifsicle -O3 --lossy=$n of plain (+s)" "$out.gsL$n.gif" "$t" "$plain"
  done
done
