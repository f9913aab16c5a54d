#!/usr/bin/env bash
# Still images to GIF: libgifapi against ImageMagick on the same photo-like
# images, in one run.
#
#   bench/stills_bench.sh [--build DIR] [--count N] [--width W] [--work DIR] [--keep]
#
# Makes N (100) images of 1920x1080 with ffmpeg (smooth gradients multiplied
# with a zooming Mandelbrot set, plus fine grain), converts them to a W-wide
# (540) GIF with gifconv (or, before gifconv is built, the stage benchmark's
# driver run), times the stages (load, histogram, palette, scale, encode)
# with bench/stills_stages_bench, runs ImageMagick's
#   convert -delay 5 IMAGES -resize Wx -layers Optimize out.gif
# and prints the time ratio, the size ratio and the mean PSNR of the decoded
# GIF frames against the sources resized to each GIF's size (Lanczos).
# ImageMagick runs on one thread, as libgifapi does.
# Needs: scripts/install-deps.sh --bench (ImageMagick, gifsicle, time).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
count=100
width=540
work=""
keep=0
while (($#)); do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --count) count=$2; shift 2 ;;
    --width) width=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/stills-bench.XXXXXX")
  ((keep)) || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/src"

# ImageMagick 7 is "magick"; Debian's 6 is "convert-im6.q16" behind "convert".
if command -v magick >/dev/null; then im=(magick)
elif command -v convert-im6.q16 >/dev/null; then im=(convert-im6.q16)
else im=(convert); fi
for tool in ffmpeg ffprobe "${im[0]}"; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 1; }
done

cmake --build "$build" --target stills_stages_bench >/dev/null
cmake --build "$build" --target gifconv >/dev/null 2>&1 || true

elapsed() {  # seconds a command took, its output kept in last.err
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/last.err" || return 1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

echo "making $count images of 1920x1080 in $work/src" >&2
if [[ ! -e "$work/src/img_$(printf %03d "$count").png" ]]; then
  ffmpeg -hide_banner -loglevel error -y -filter_complex \
    "gradients=s=1920x1080:n=5:speed=0.03:r=25:seed=5,format=gbrp[g];
     mandelbrot=s=1920x1080:r=25:maxiter=400:start_scale=2.5:end_scale=0.02:end_pts=$((count / 25 + 1)):outer=normalized_iteration_count,format=gbrp[m];
     [g][m]blend=all_mode=multiply:all_opacity=0.7,noise=c0s=5:c1s=5:c2s=5:allf=t,format=rgb24" \
    -frames:v "$count" "$work/src/img_%03d.png"
fi
images=("$work/src"/img_*.png)

echo "libgifapi: stages and whole" >&2
"$build/bench/stills_stages_bench" --width "$width" "$work/stages" "${images[@]}" >"$work/stages.txt"
if [[ -x "$build/cli/gifconv" ]]; then
  ours_time=$(elapsed "$build/cli/gifconv" -q --width "$width" -o "$work/ours.gif" "${images[@]}") ||
    { cat "$work/last.err" >&2; exit 1; }
  ours_by=gifconv
else
  cp "$work/stages.gif" "$work/ours.gif"
  ours_time=$(awk '$1 == "whole" { print $2 }' "$work/stages.txt")
  ours_by="StillsToGif driver (gifconv not built)"
fi

echo "ImageMagick" >&2
im_how="convert -delay 5 ... -resize ${width}x -layers Optimize"
if ! im_time=$(elapsed "${im[@]}" -limit thread 1 -delay 5 "${images[@]}" -resize "${width}x" -layers Optimize \
      "$work/im.gif"); then
  # The distribution's resource policy can refuse to hold every full-size
  # image at once; resizing each as it is read needs a fraction of that.
  im_how="convert -delay 5 IMAGE[${width}x]... -layers Optimize (resized while read: the resource policy refused the plain form)"
  im_time=$(elapsed "${im[@]}" -limit thread 1 -delay 5 "${images[@]/%/[${width}x]}" -layers Optimize "$work/im.gif") ||
    { cat "$work/last.err" >&2; exit 1; }
fi

size_of() { stat -c %s "$1"; }
dims_of() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$1"; }

# Mean over frames of each frame's PSNR (RGB), decoded GIF against the
# sources resized with Lanczos to the GIF's own size.
mean_psnr() {
  local gif=$1 dims ref log
  dims=$(dims_of "$gif")
  ref="$work/ref_$dims"
  if [[ ! -d "$ref" ]]; then
    mkdir -p "$ref"
    ffmpeg -hide_banner -loglevel error -y -i "$work/src/img_%03d.png" \
      -vf "scale=${dims/x/:}:flags=lanczos,format=rgb24" "$ref/%03d.png"
  fi
  log="$work/psnr_$(basename "$gif" .gif).log"
  ffmpeg -hide_banner -loglevel error -y -i "$gif" -i "$ref/%03d.png" -lavfi \
    "[0:v]setpts=N/(20*TB),format=rgb24[a];[1:v]setpts=N/(20*TB),format=rgb24[b];[a][b]psnr=stats_file=$log" -f null -
  awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^psnr_avg:/) { split($i, kv, ":"); s += kv[2]; n++ } }
       END { if (n) printf "%.2f %d\n", s / n, n; else print "nan 0" }' "$log"
}

read -r ours_psnr ours_frames < <(mean_psnr "$work/ours.gif")
read -r im_psnr im_frames < <(mean_psnr "$work/im.gif")
ours_size=$(size_of "$work/ours.gif")
im_size=$(size_of "$work/im.gif")

{
  echo "images: $count x 1920x1080 -> ${width} wide"
  echo "libgifapi ($ours_by): $(dims_of "$work/ours.gif"), $ours_frames frames"
  echo "ImageMagick ($im_how): $(dims_of "$work/im.gif"), $im_frames frames"
  echo
  echo "libgifapi stages (s):"
  sed 's/^/  /' "$work/stages.txt"
  echo
  printf "%-12s %10s %12s %10s\n" "" "time (s)" "size (B)" "PSNR (dB)"
  printf "%-12s %10.2f %12d %10s\n" libgifapi "$ours_time" "$ours_size" "$ours_psnr"
  printf "%-12s %10.2f %12d %10s\n" ImageMagick "$im_time" "$im_size" "$im_psnr"
  echo
  awk -v ot="$ours_time" -v it="$im_time" -v os="$ours_size" -v is="$im_size" -v op="$ours_psnr" -v ip="$im_psnr" \
    'BEGIN { printf "time ratio (ImageMagick / libgifapi): %.2f\nsize ratio (libgifapi / ImageMagick): %.3f\n", it / ot, os / is
             printf "PSNR difference (libgifapi - ImageMagick): %+.2f dB\n", op - ip }'
}
