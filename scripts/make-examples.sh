#!/usr/bin/env bash
# Remakes the bundled examples (a short clip and a few stills) with ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/../examples"
ffmpeg -hide_banner -loglevel error -f lavfi -i "mandelbrot=size=480x270:rate=30:start_scale=3:end_scale=0.3" \
  -t 3 -c:v libx264 -preset slow -crf 30 -pix_fmt yuv420p -movflags +faststart -y mandelbrot.mp4
mkdir -p frames
for i in 1 2 3 4; do
  ffmpeg -hide_banner -loglevel error -ss "$(awk "BEGIN{print $i*0.6}")" -i mandelbrot.mp4 -frames:v 1 \
    -vf scale=320:180 -q:v 4 -y "frames/frame$i.jpg"
done
