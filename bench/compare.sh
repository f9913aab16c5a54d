#!/usr/bin/env bash
# gifconv against its peers on a set of clips and still sets, in one run:
# wall time (median of R runs) with one thread and with the machine's
# threads, the ratio to the peer, and our peak resident memory.
#
#   bench/compare.sh [--build DIR] [--work DIR] [--runs R] [--only NAME[,NAME...]] [--keep]
#
# NAMEs: natural screen ntsc fast portrait turned wmv long pngs jpegs photos translucent.
# BENCH_SHORT=1 shortens every clip and still set (quick runs; the figures
# are then only indicative).
#
# Video peer: FFmpeg's two-pass recipe (fps=20, Lanczos to 540 wide,
# palettegen stats_mode=full, paletteuse Floyd-Steinberg with rectangle
# diff mode), both passes timed together. Stills: ImageMagick (its default
# threads, and one thread) on 1080p PNGs; ffmpeg's two-pass recipe on 12-MP
# JPEGs; ImageMagick (its default threads) on ten mixed photos (JPEG, PNG,
# TIFF, BMP of several sizes and both orientations) and on ten PNGs with soft
# alpha. Ours: gifconv defaults (20 fps, 540 wide, Lanczos 3).
# Needs: ffmpeg, ImageMagick, /usr/bin/time (scripts/install-deps.sh --bench).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
work=""
runs=3
only=""
keep=0
while (($#)); do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/compare-bench.XXXXXX")
  ((keep)) || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
if command -v magick >/dev/null; then im=(magick)
elif command -v convert-im6.q16 >/dev/null; then im=(convert-im6.q16)
else im=(convert); fi
for tool in ffmpeg "${im[0]}" /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --bench" >&2; exit 1; }
done
# BENCH_NO_BUILD=1 times the build folder as it is (sources may move on).
[[ -n "${BENCH_NO_BUILD:-}" ]] || cmake --build "$build" --target gifconv >/dev/null
gifconv="$build/cli/gifconv"
threads=$(nproc)
short=${BENCH_SHORT:-0}

ff() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }
# Seconds of a clip: the full length, or a quarter of it (at least 1 s) in
# the short form.
len() { if ((short)); then echo $((($1 + 3) / 4)); else echo "$1"; fi; }
wanted() { [[ -z "$only" || ",$only," == *",$1,"* ]]; }

# A photo-like still to pan over (gradients, a Mandelbrot set, grain, blur).
still() {
  [[ -e "$work/still.png" ]] && return
  ff -f lavfi -i "gradients=s=2560x1440:n=7:seed=11:d=1,format=rgb24" \
    -f lavfi -i "mandelbrot=s=2560x1440:maxiter=256:start_scale=2.5,format=rgb24" \
    -filter_complex "[0:v][1:v]blend=all_mode=softlight:all_opacity=0.6,noise=alls=10:allf=u,gblur=sigma=1.2" \
    -frames:v 1 "$work/still.png"
}
# pan NAME SECONDS RATE WxH SPEED [codec args...]: a pan and zoom over the still.
pan() {
  local name=$1 seconds=$2 rate=$3 size=$4 speed=$5
  shift 5
  [[ -e "$work/$name" ]] && return
  still
  local frames
  frames=$(awk -v s="$seconds" -v r="$rate" 'BEGIN { printf "%d", s * eval(r) } function eval(x,  a) {
    if (split(x, a, "/") == 2) return a[1] / a[2]; return x }')
  ff -loop 1 -framerate "$rate" -i "$work/still.png" \
    -vf "zoompan=z='1.15+0.0015*on':x='(iw-iw/zoom)*min(1,$speed*on/$frames)':y='(ih-ih/zoom)*(0.3+0.4*on/$frames)':d=1:s=$size:fps=$rate,format=yuv420p" \
    -frames:v "$frames" "$@" "$work/$name"
}
x264=(-c:v libx264 -preset medium -crf 18)

make_clips() {
  echo "making the inputs in $work" >&2
  wanted natural && pan natural.mp4 "$(len 10)" 30 1280x720 1 "${x264[@]}"
  wanted screen && [[ ! -e "$work/screen.mp4" ]] &&
    ff -f lavfi -i "testsrc2=s=1280x720:r=30:d=$(len 8)" "${x264[@]}" -pix_fmt yuv420p "$work/screen.mp4"
  wanted ntsc && pan ntsc.mp4 "$(len 6)" 30000/1001 960x540 1 "${x264[@]}"
  wanted fast && pan fast.mp4 "$(len 4)" 60 1280x720 4 "${x264[@]}"
  wanted portrait && pan portrait.mp4 "$(len 4)" 30 720x1280 1 "${x264[@]}"
  # As a phone records one held upright: stored on its side with a display
  # rotation, tagged BT.709.
  wanted turned && pan turned.mp4 "$(len 4)" 30 1280x720 1 "${x264[@]}" -metadata:s:v:0 rotate=90 \
    -colorspace bt709 -color_primaries bt709 -color_trc bt709
  wanted wmv && pan clip.wmv "$(len 5)" 30 1280x720 1 -c:v wmv2 -b:v 4M
  wanted long && pan long.mp4 "$(len 60)" 30 1920x1080 1 "${x264[@]}"
  if wanted pngs; then
    local n=100
    ((short)) && n=25
    mkdir -p "$work/pngs"
    [[ -e "$work/pngs/img_$(printf %03d $n).png" ]] ||
      ff -filter_complex \
        "gradients=s=1920x1080:n=5:speed=0.03:r=25:seed=5,format=gbrp[g];
         mandelbrot=s=1920x1080:r=25:maxiter=400:start_scale=2.5:end_scale=0.02:end_pts=$((n / 25 + 1)):outer=normalized_iteration_count,format=gbrp[m];
         [g][m]blend=all_mode=multiply:all_opacity=0.7,noise=c0s=5:c1s=5:c2s=5:allf=t,format=rgb24" \
        -frames:v "$n" "$work/pngs/img_%03d.png"
  fi
  if wanted jpegs; then
    local n=30
    ((short)) && n=8
    mkdir -p "$work/jpegs"
    [[ -e "$work/jpegs/img_$(printf %03d $n).jpg" ]] ||
      ff -filter_complex \
        "gradients=s=4000x3000:n=5:speed=0.03:r=25:seed=9,format=gbrp[g];
         mandelbrot=s=4000x3000:r=25:maxiter=300:start_scale=2.5:end_scale=0.05:end_pts=2:outer=normalized_iteration_count,format=gbrp[m];
         [g][m]blend=all_mode=multiply:all_opacity=0.7,noise=c0s=4:c1s=4:c2s=4:allf=t,format=yuvj420p" \
        -frames:v "$n" -q:v 3 "$work/jpegs/img_%03d.jpg"
  fi
  if wanted photos; then make_photos; fi
  if wanted translucent; then make_translucent; fi
}

# photo SIZE SEED OUT [ENCODER-ARGS...]: one photo-like image (gradients
# times a Mandelbrot set, grain, a slight blur), different for each seed.
photo() {
  local size=$1 seed=$2 out=$3
  shift 3
  [[ -e "$out" ]] && return
  ff -filter_complex \
    "gradients=s=$size:n=6:seed=$seed:d=1,format=gbrp[g];
     mandelbrot=s=$size:maxiter=200:start_x=-0.7$seed:start_scale=$((seed % 3 + 1)).5:outer=normalized_iteration_count,format=gbrp[m];
     [g][m]blend=all_mode=multiply:all_opacity=0.6,noise=c0s=4:c1s=4:c2s=4:allf=t,gblur=sigma=0.8" \
    -frames:v 1 "$@" "$out"
}
# Ten photos as a camera folder, a scan and a screenshot mix them: the last
# one (landscape) gives the canvas, the portrait ones get a margin.
make_photos() {
  local d="$work/photos" jpeg=(-q:v 3 -pix_fmt yuvj420p)
  mkdir -p "$d"
  photo 4000x3000 1 "$d/01.jpg" "${jpeg[@]}"
  photo 1920x1080 2 "$d/02.png"
  photo 3024x4032 3 "$d/03.jpg" "${jpeg[@]}"
  photo 2560x1440 4 "$d/04.tif" -compression_algo lzw
  photo 1600x1200 5 "$d/05.bmp" -pix_fmt bgr24
  photo 4032x3024 6 "$d/06.jpg" "${jpeg[@]}"
  photo 1200x1600 7 "$d/07.png"
  photo 3000x2000 8 "$d/08.tif" -compression_algo deflate
  photo 2048x1536 9 "$d/09.jpg" "${jpeg[@]}"
  photo 1920x1080 10 "$d/10.bmp" -pix_fmt bgr24
}
# Ten PNGs whose alpha falls off softly from a centre that moves: every
# image has translucent pixels, so the GIF is a transparent one.
make_translucent() {
  local d="$work/translucent" i size
  mkdir -p "$d"
  for ((i = 1; i <= 10; ++i)); do
    size=1920x1080
    ((i % 3 == 0)) && size=1280x720
    [[ -e "$d/$(printf %02d $i).png" ]] && continue
    photo "$size" "$((i + 20))" "$d/base.png"
    ff -i "$d/base.png" -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*clip(1.3-2.4*hypot(X/W-0.3-0.04*$i,Y/H-0.5),0,1)'" \
      "$d/$(printf %02d $i).png"
    rm -f "$d/base.png"
  done
}

# Runs a command under /usr/bin/time; prints "wall_seconds peak_kb".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/last.err" ||
    { cat "$work/last.err" >&2; return 1; }
  cat "$work/time.txt"
}
# median_of CMD...: R runs; prints the median wall time and the largest peak.
median_of() {
  local walls=() peak=0 w k
  for ((r = 0; r < runs; ++r)); do
    read -r w k < <(measure "$@")
    walls+=("$w")
    ((k > peak)) && peak=$k
  done
  printf "%s\n" "${walls[@]}" | sort -g | awk -v p="$peak" '{ v[NR] = $1 } END { printf "%s %d\n", v[int((NR + 1) / 2)], p }'
}
# The two ffmpeg passes as one command, so that they are timed together.
ffmpeg_two_pass() {  # INPUT-ARGS... -- (the input arguments of both passes)
  local pal="$work/pal.png" out="$work/peer.gif"
  ffmpeg -hide_banner -nostdin -loglevel error -y "$@" \
    -vf "fps=20,scale=540:-1:flags=lanczos,palettegen=stats_mode=full" "$pal" &&
    ffmpeg -hide_banner -nostdin -loglevel error -y "$@" -i "$pal" \
      -lavfi "fps=20,scale=540:-1:flags=lanczos[x];[x][1:v]paletteuse=dither=floyd_steinberg:diff_mode=rectangle" "$out"
}
export -f ffmpeg_two_pass
export work

rows=()
# row NAME PEER-LABEL PEER-CMD... -- OUR-INPUTS...
row() {
  local name=$1 label=$2
  shift 2
  local peer=()
  while [[ $1 != -- ]]; do peer+=("$1"); shift; done
  shift
  echo "timing $name" >&2
  local pw pk w1 k1 wn kn
  read -r pw pk < <(median_of "${peer[@]}")
  read -r w1 k1 < <(median_of "$gifconv" -q --threads 1 -o "$work/ours.gif" "$@")
  cp "$work/ours.gif" "$work/ours1.gif"
  read -r wn kn < <(median_of "$gifconv" -q --threads "$threads" -o "$work/ours.gif" "$@")
  cmp -s "$work/ours.gif" "$work/ours1.gif" || echo "WARNING: $name differs between 1 and $threads threads" >&2
  rows+=("$(awk -v n="$name" -v l="$label" -v pw="$pw" -v w1="$w1" -v wn="$wn" -v k1="$k1" -v kn="$kn" -v pk="$pk" \
    'BEGIN { printf "%-9s %-10s %7.2f %7.2f %6.2f %7.2f %6.2f %6.2f %7.0f %7.0f %7.0f", n, l, pw, w1, w1 / pw, wn, wn / pw,
             w1 / wn, k1 / 1024, kn / 1024, pk / 1024 }')")
}

make_clips
for clip in natural:natural.mp4 screen:screen.mp4 ntsc:ntsc.mp4 fast:fast.mp4 portrait:portrait.mp4 \
            turned:turned.mp4 wmv:clip.wmv long:long.mp4; do
  name=${clip%%:*} file="$work/${clip#*:}"
  wanted "$name" || continue
  row "$name" ffmpeg bash -c 'ffmpeg_two_pass -i "$0"' "$file" -- "$file"
done
if wanted pngs; then
  pngs=("$work/pngs"/img_*.png)
  # Each image resized as it is read: the distribution's resource policy
  # refuses to hold a hundred full-size images, and this form is faster.
  row pngs magick "${im[@]}" -delay 5 "${pngs[@]/%/[540x]}" -layers Optimize "$work/peer.gif" -- "${pngs[@]}"
  row pngs-1t magick-1t "${im[@]}" -limit thread 1 -delay 5 "${pngs[@]/%/[540x]}" -layers Optimize \
    "$work/peer.gif" -- "${pngs[@]}"
fi
if wanted jpegs; then
  jpegs=("$work/jpegs"/img_*.jpg)
  row jpegs ffmpeg bash -c 'ffmpeg_two_pass -framerate 20 -i "$0"' "$work/jpegs/img_%03d.jpg" -- "${jpegs[@]}"
fi
for set in photos translucent; do
  wanted "$set" || continue
  images=("$work/$set"/[0-9]*.*)
  row "$set" magick "${im[@]}" -delay 5 "${images[@]}" -resize 540x -layers Optimize "$work/peer.gif" -- "${images[@]}"
done

echo
echo "median of $runs runs; N = $threads threads (nproc); times in seconds, memory in MB (peak RSS)"
printf "%-9s %-10s %7s %7s %6s %7s %6s %6s %7s %7s %7s\n" input peer peer_s ours_1 ratio1 ours_N ratioN 1/N \
  rss_1 rss_N peer_rss
printf "%s\n" "${rows[@]}"
