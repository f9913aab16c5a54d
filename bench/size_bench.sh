#!/usr/bin/env bash
# Bytes and picture quality of the size options against Debian's gifsicle as
# a black-box peer: per clip, our plain GIF, ours with -O and --lossy N, and
# gifsicle -O3 / -O3 --lossy=N applied to our plain GIF; PSNR of each against
# the source frames (ffmpeg's psnr filter, both sides sampled at the GIF's
# rate) and the seconds each step takes. Then the size budget: --max-size on
# a clip at a limit only lossy levels meet and at one only fewer colours
# meet, each timed against a plain conversion in the same run (of RUNS
# runs, the one of median wall time: its wall and CPU seconds).
#
#   bench/size_bench.sh [BUILD_DIR] [WORK_DIR]
#
# Clips are made with ffmpeg's test sources, as the issue's kinds of clip: a
# 10 s 720p30 pan and zoom over a photo-like still, an 8 s screen recording
# (a flat background, a few moving parts), 4 s at 60 fps and 6 s at 29.97
# fps; the GIFs are 540 wide. CLIPS picks some (default "natural screen fast
# ntsc"), LOSSY_LEVELS (default "20 40 80 140 200") lists our levels and
# gifsicle's, BUDGET_CLIP (default natural) is the clip of the budget runs.
set -euo pipefail

build=${1:-build}
work=${2:-$(mktemp -d)}
gifconv=$build/cli/gifconv
levels=${LOSSY_LEVELS:-20 40 80 140 200}
clips=${CLIPS:-natural screen fast ntsc}
budget_clip=${BUDGET_CLIP:-natural}
runs=${RUNS:-3}

need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v gifsicle >/dev/null || need+=(gifsicle)
if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y "${need[@]}" >/dev/null
fi
[ -x "$gifconv" ] || { echo "no $gifconv: build first (scripts/build.sh)" >&2; exit 1; }
mkdir -p "$work/clips"
c=$work/clips
ff() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }
x264=(-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p)

# A photo-like still to pan over (gradients, a Mandelbrot set, grain, blur).
still() {
  [ -f "$c/still.png" ] && return
  ff -f lavfi -i "gradients=s=2560x1440:n=7:seed=11:d=1,format=rgb24" \
    -f lavfi -i "mandelbrot=s=2560x1440:maxiter=256:start_scale=2.5,format=rgb24" \
    -filter_complex "[0:v][1:v]blend=all_mode=softlight:all_opacity=0.6,noise=alls=10:allf=u,gblur=sigma=1.2" \
    -frames:v 1 "$c/still.png"
}
# pan NAME SECONDS RATE WxH SPEED: a pan and zoom over the still.
pan() {
  local name=$1 seconds=$2 rate=$3 size=$4 speed=$5 frames
  [ -f "$c/$name.mp4" ] && return
  still
  frames=$(awk -v s="$seconds" -v r="$rate" 'BEGIN { n = split(r, a, "/"); printf "%d", s * (n == 2 ? a[1] / a[2] : r) }')
  ff -loop 1 -framerate "$rate" -i "$c/still.png" \
    -vf "zoompan=z='1.15+0.0015*on':x='(iw-iw/zoom)*min(1,$speed*on/$frames)':y='(ih-ih/zoom)*(0.3+0.4*on/$frames)':d=1:s=$size:fps=$rate" \
    -frames:v "$frames" "${x264[@]}" "$c/$name.mp4"
}
make_clips() {
  pan natural 10 30 1280x720 1
  pan fast 4 60 1280x720 4
  pan ntsc 6 30000/1001 960x540 1
  [ -f "$c/screen.mp4" ] || ff -f lavfi -i "color=c=0xf0f0f0:s=1280x720:r=30" \
    -f lavfi -i "testsrc=size=320x180:rate=30" -f lavfi -i "smptebars=size=400x260:rate=30" \
    -filter_complex "[0][2]overlay=60:60[a];[a][1]overlay=x='520+mod(t*80,400)':y=400" -t 8 "${x264[@]}" -crf 16 \
    "$c/screen.mp4"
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

# Runs a command; prints its wall and CPU (user + system) seconds.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$work/time.txt"
}
# Of `runs` runs of a command, the one of median wall time: "wall cpu".
median_timed() {
  local i
  for ((i = 0; i < runs; i++)); do timed "$@"; echo; done |
    sort -n | awk '{ w[NR] = $1; c[NR] = $2 } END { m = int((NR + 1) / 2); printf "%.2f %.2f\n", w[m], c[m] }'
}

row() {  # clip, what, file, seconds, plain bytes
  local bytes
  bytes=$(stat -c %s "$3")
  printf "| %s | %s | %d | %.3f | %s | %s |\n" "$1" "$2" "$bytes" "$(awk -v a="$bytes" -v b="$5" 'BEGIN { print a / b }')" \
    "$(psnr "$c/$1.mp4" "$3")" "${4%% *}"
}

make_clips
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| clip | GIF | bytes | of plain | PSNR dB | seconds |"
echo "|---|---|---|---|---|---|"
for clip in $clips; do
  src=$c/$clip.mp4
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

# The budget: a limit between -O and the heaviest level needs lossy steps;
# one between the heaviest level at 128 entries and at 256 needs fewer
# colours (and is within 1.5 times of the smallest at 256, as a step wants).
src=$c/$budget_clip.mp4
out=$work/budget
"$gifconv" -q -O "$src" -o "$out.O.gif"
"$gifconv" -q --lossy 200 "$src" -o "$out.256.gif"
"$gifconv" -q --lossy 200 --colors 128 "$src" -o "$out.128.gif"
optimized=$(stat -c %s "$out.O.gif")
at256=$(stat -c %s "$out.256.gif")
at128=$(stat -c %s "$out.128.gif")
lossy_limit=$(((optimized + at256) / 2 / 1000))k
colour_limit=$(((at128 + at256) / 2 / 1000))k
echo
echo "budget clip $budget_clip: -O $optimized bytes, lossy 200 $at256, lossy 200 at 128 entries $at128"
echo
echo "| run | kept | wall s | CPU s | wall ÷ plain | CPU ÷ plain |"
echo "|---|---|---|---|---|---|"
read -r pw pc < <(median_timed "$gifconv" -q "$src" -o "$out.plain.gif")
printf "| plain | | %s | %s | 1.00 | 1.00 |\n" "$pw" "$pc"
for limit in $lossy_limit $colour_limit; do
  read -r bw bc < <(median_timed "$gifconv" -q --max-size "$limit" "$src" -o "$out.fit.gif")
  said=$("$gifconv" --max-size "$limit" "$src" -o "$out.fit.gif" 2>&1 | grep -o 'fits in.*\|does not fit.*' || true)
  printf "| --max-size %s | %s | %s | %s | %.2f | %.2f |\n" "$limit" "$said" "$bw" "$bc" \
    "$(awk -v a="$bw" -v b="$pw" 'BEGIN { print a / b }')" "$(awk -v a="$bc" -v b="$pc" 'BEGIN { print a / b }')"
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
