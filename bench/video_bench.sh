#!/usr/bin/env bash
# Video to GIF: libgifapi against FFmpeg's two-pass palette recipe on the same
# clips, in one run.
#
#   bench/video_bench.sh [--build DIR] [--seconds S] [--work DIR] [--keep]
#
# Makes two 1280x720 30 fps H.264 clips of S (10) seconds with ffmpeg:
#   natural  a slow pan and zoom over a photo-like still (smooth gradients
#            blended with a Mandelbrot set, fine grain, slight blur);
#   screen   testsrc2: flat colours, text, sharp edges, a moving pattern.
# For each clip it runs, timed with /usr/bin/time (wall seconds, peak RSS):
#   ours     gifconv CLIP -o ours.gif                      (defaults: 20 fps, 540 wide)
#   ffmpeg   ffmpeg -i CLIP -vf fps=20,scale=540:-1:flags=lanczos,palettegen pal.png
#            ffmpeg -i CLIP -i pal.png -lavfi "fps=20,scale=540:-1:flags=lanczos[x];[x][1:v]paletteuse" ff.gif
# and prints the wall-time ratio ours/ffmpeg (ffmpeg = both passes), the size
# ratio, the peak memory of each, and the mean SSIM and PSNR of each GIF's
# decoded frames against the same reference frames: the clip at 20 fps
# scaled (Lanczos) to the GIF's own size, frames paired by index.
# Then bench/video_stages_bench times our stages (reading and staging,
# palette, encoding) and the pieces of the reading stage.
# Needs: ffmpeg, ffprobe, /usr/bin/time (Debian package `time`).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
seconds=10
work=""
keep=0
while (($#)); do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/video-bench.XXXXXX")
  ((keep)) || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
for tool in ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install ffmpeg time)" >&2; exit 1; }
done

cmake --build "$build" --target gifconv video_stages_bench >/dev/null
gifconv="$build/cli/gifconv"
stages="$build/bench/video_stages_bench"

ff() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }
frames=$((seconds * 30))

echo "making the clips in $work" >&2
ff -f lavfi -i "gradients=s=2560x1440:n=7:seed=11:d=1,format=rgb24" \
  -f lavfi -i "mandelbrot=s=2560x1440:maxiter=256:start_scale=2.5,format=rgb24" \
  -filter_complex "[0:v][1:v]blend=all_mode=softlight:all_opacity=0.6,noise=alls=10:allf=u,gblur=sigma=1.2" \
  -frames:v 1 "$work/still.png"
ff -loop 1 -framerate 30 -i "$work/still.png" \
  -vf "zoompan=z='1.15+0.0015*on':x='(iw-iw/zoom)*on/$frames':y='(ih-ih/zoom)*(0.3+0.4*on/$frames)':d=1:s=1280x720:fps=30,format=yuv420p" \
  -frames:v "$frames" -c:v libx264 -preset medium -crf 18 "$work/natural.mp4"
ff -f lavfi -i "testsrc2=s=1280x720:r=30:d=$seconds" -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p \
  "$work/screen.mp4"

# Runs a command under /usr/bin/time; prints "wall_seconds peak_kb".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/last.err" ||
    { cat "$work/last.err" >&2; return 1; }
  cat "$work/time.txt"
}

# Mean SSIM and PSNR of a GIF's frames against the clip at 20 fps scaled to
# the GIF's size; prints "ssim psnr frames".
quality() {
  local gif=$1 clip=$2 size
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$gif")
  local w=${size%x*} h=${size#*x}
  local graph="[0:v]setpts=N/(20*TB),format=yuv444p[a];[1:v]fps=20,scale=$w:$h:flags=lanczos,setpts=N/(20*TB),format=yuv444p[b]"
  ff -i "$gif" -i "$clip" -lavfi "$graph;[a][b]ssim=stats_file=$work/ssim.log" -f null -
  ff -i "$gif" -i "$clip" -lavfi "$graph;[a][b]psnr=stats_file=$work/psnr.log" -f null -
  local ssim psnr
  ssim=$(awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^All:/) { split($i, kv, ":"); s += kv[2]; n++ } }
              END { printf "%.4f %d", s / n, n }' "$work/ssim.log")
  psnr=$(awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^psnr_avg:/) { split($i, kv, ":"); s += kv[2]; n++ } }
              END { printf "%.2f", s / n }' "$work/psnr.log")
  echo "${ssim% *} $psnr ${ssim#* }"
}

printf "\n%-8s %-8s %9s %10s %11s %8s %8s %7s\n" clip tool wall_s peak_MB size_B ssim psnr frames
for clip in natural screen; do
  in="$work/$clip.mp4"
  rm -f "$work/ours.gif" "$work/ff.gif" "$work/pal.png"
  read -r ours_wall ours_kb < <(measure "$gifconv" "$in" -o "$work/ours.gif")
  read -r pal_wall pal_kb < <(measure ffmpeg -hide_banner -nostdin -loglevel error -y -i "$in" \
    -vf "fps=20,scale=540:-1:flags=lanczos,palettegen" "$work/pal.png")
  read -r use_wall use_kb < <(measure ffmpeg -hide_banner -nostdin -loglevel error -y -i "$in" -i "$work/pal.png" \
    -lavfi "fps=20,scale=540:-1:flags=lanczos[x];[x][1:v]paletteuse" "$work/ff.gif")
  ff_wall=$(awk -v a="$pal_wall" -v b="$use_wall" 'BEGIN { printf "%.2f", a + b }')
  ff_kb=$((pal_kb > use_kb ? pal_kb : use_kb))
  ours_size=$(stat -c %s "$work/ours.gif")
  ff_size=$(stat -c %s "$work/ff.gif")
  read -r ours_ssim ours_psnr ours_frames < <(quality "$work/ours.gif" "$in")
  read -r ff_ssim ff_psnr ff_frames < <(quality "$work/ff.gif" "$in")
  printf "%-8s %-8s %9.2f %10.1f %11d %8s %8s %7s\n" "$clip" ours "$ours_wall" "$(awk -v k="$ours_kb" 'BEGIN { print k / 1024 }')" \
    "$ours_size" "$ours_ssim" "$ours_psnr" "$ours_frames"
  printf "%-8s %-8s %9.2f %10.1f %11d %8s %8s %7s\n" "$clip" ffmpeg "$ff_wall" "$(awk -v k="$ff_kb" 'BEGIN { print k / 1024 }')" \
    "$ff_size" "$ff_ssim" "$ff_psnr" "$ff_frames"
  awk -v ot="$ours_wall" -v ft="$ff_wall" -v os="$ours_size" -v fs="$ff_size" -v c="$clip" \
    'BEGIN { printf "%-8s ratios ours/ffmpeg: wall %.2f, size %.2f\n", c, ot / ft, os / fs }'
done

for clip in natural screen; do
  echo
  echo "$clip: our stages (seconds)"
  "$stages" "$work/$clip.mp4" "$work/stages.gif" 2>&1 >/dev/null | sed 's/^/  /'
done
