#!/usr/bin/env bash
# Transparent GIFs in a browser: gifconv's GIFs of RGBA image sequences shown
# by headless Chromium over a coloured background, the screenshot compared
# with the inputs.
#
#   bench/transparency_chromium.sh [--build DIR] [--work DIR] [--keep]
#
# Makes three sequences with ffmpeg: a sprite (a disc with a soft edge moving
# over a transparent background, a square that vanishes after three frames),
# a half-transparent overlay (a band of colours at alpha 160, a band whose
# alpha rises from 0 to 255, a box at alpha 100; it fades out in the middle
# frame) and an opaque one (testsrc2). Each becomes a GIF with gifconv at its
# own size. The page draws every frame of every GIF as Chromium's own decoder
# composes it (ImageDecoder, so the disposal methods are Chromium's) on a
# canvas over a green page (37, 201, 118), and shows the single-frame overlay
# GIF as a plain <img> too. The screenshot must show that background exactly
# where the input pixel has alpha below one half (128), and elsewhere the
# input's colour within the quantizer's error; the opaque sequence must show
# no background at all. Prints, per sequence, the pixels where the
# background shows wrongly, the mean and largest colour error, and the GIF
# sizes against ImageMagick's (-layers Optimize) and ffmpeg's (palettegen
# with a transparent entry) GIFs of the same images. Exits 1 on a mismatch.
# Needs: chromium (Debian's package), ffmpeg, python3; ImageMagick only for
# the size comparison.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
work=""
keep=0
while (($#)); do
  case "$1" in
    --build) build=$(realpath "$2"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for tool in chromium ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "transparency: $tool is not installed" >&2; exit 2; }
done
gifconv="$build/cli/gifconv"
[[ -x "$gifconv" ]] || { echo "transparency: no gifconv in $build (scripts/build.sh first)" >&2; exit 2; }
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/transparency.XXXXXX")
  ((keep)) || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
cd "$work"

ff=(ffmpeg -hide_banner -nostdin -loglevel error -y)
W=96
H=64
# The sprite: N is the frame number.
disc='clip((10.5-hypot(X+0.5-(18+12*N),Y+0.5-28))*127.5,0,255)'
square='255*lt(N,3)*between(X,76,85)*between(Y,44,53)'
"${ff[@]}" -f lavfi -i "color=c=black:s=${W}x${H}:r=10,format=rgba" -frames:v 6 -vf \
  "geq=r='if(gt($square,0),30,220)':g='if(gt($square,0),60,40)':b='if(gt($square,0),230,30)':a='max($disc,$square)'" \
  sprite_%02d.png
# The overlay: alpha 160, 100, 200 in its three frames for the top band and
# the white box; the rising band and the alpha-100 box stay.
alpha='if(eq(N,0),160,if(eq(N,1),100,200))'
overlayAlpha="if(between(Y,4,17),$alpha,if(between(Y,24,35),X*255/($W-1),if(between(Y,44,55)*between(X,6,40),100,if(between(Y,44,55)*between(X,52,88),$alpha,0))))"
"${ff[@]}" -f lavfi -i "color=c=black:s=${W}x${H}:r=10,format=rgba" -frames:v 3 -vf \
  "geq=r='30+X*2':g='if(between(Y,44,55),250,200-Y*2)':b='mod(X*7+Y*13,256)':a='$overlayAlpha'" overlay_%02d.png
"${ff[@]}" -f lavfi -i "testsrc2=size=${W}x${H}:rate=10" -frames:v 3 -pix_fmt rgb24 opaque_%02d.png

sets=(sprite overlay opaque)
for s in "${sets[@]}"; do
  "$gifconv" -q --keep-size -o "$s.gif" "${s}"_*.png
done
"$gifconv" -q --keep-size -o overlay_still.gif overlay_01.png

# The page: one row per sequence, one canvas per frame, at fixed places.
gap=8
python3 - "$W" "$H" "$gap" "${sets[@]}" >page.html <<'EOF'
import base64, sys
w, h, gap = map(int, sys.argv[1:4])
sets = sys.argv[4:]
data = {s: base64.b64encode(open(s + ".gif", "rb").read()).decode() for s in sets}
still = base64.b64encode(open("overlay_still.gif", "rb").read()).decode()
print("""<!doctype html><html><head><style>
html, body { margin: 0; background: rgb(37, 201, 118); }
canvas, img { position: absolute; display: block; }
</style></head><body>""")
print(f'<img src="data:image/gif;base64,{still}" style="left:0; top:{len(sets) * (h + gap)}px">')
print("<script>const gifs = {" + ",".join(f'"{s}": "{d}"' for s, d in data.items()) + "};")
print(f"const W = {w}, H = {h}, GAP = {gap}, order = {sets!r};")
print("""(async () => {
  for (let row = 0; row < order.length; ++row) {
    const bytes = Uint8Array.from(atob(gifs[order[row]]), c => c.charCodeAt(0));
    const decoder = new ImageDecoder({data: bytes, type: "image/gif"});
    await decoder.tracks.ready;
    const count = decoder.tracks.selectedTrack.frameCount;
    for (let k = 0; k < count; ++k) {
      const {image} = await decoder.decode({frameIndex: k});
      const canvas = document.createElement("canvas");
      canvas.width = W;
      canvas.height = H;
      canvas.style.left = (k * (W + GAP)) + "px";
      canvas.style.top = (row * (H + GAP)) + "px";
      canvas.getContext("2d").drawImage(image, 0, 0);
      image.close();
      document.body.appendChild(canvas);
    }
  }
  document.title = "drawn";
})().catch(e => { document.title = "failed: " + e; });
</script></body></html>""")
EOF

pageW=$((6 * (W + gap)))
pageH=$((4 * (H + gap)))
profile=$(mktemp -d "${TMPDIR:-/tmp}/transparency-chromium.XXXXXX")
sandbox=()
(($(id -u) == 0)) && sandbox=(--no-sandbox)
shot=0
python3 "$root/bench/chromium_screenshot.py" "file://$work/page.html" screenshot.png "$pageW" "$pageH" \
  --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$profile" "${sandbox[@]}" \
  --hide-scrollbars --force-color-profile=srgb || shot=$?
rm -rf "$profile"
((shot == 0)) || { echo "transparency: no screenshot" >&2; exit 1; }
"${ff[@]}" -i screenshot.png -pix_fmt rgb24 -f rawvideo screenshot.rgb
for s in "${sets[@]}"; do
  for f in "${s}"_*.png; do "${ff[@]}" -i "$f" -pix_fmt rgba -f rawvideo "${f%.png}.rgba"; done
done

# The peers' sizes (informative; ImageMagick may be missing).
peers() {
  local s=$1 im="-" ffm="-"
  if command -v convert >/dev/null; then
    convert -delay 5 -dispose background "${s}"_*.png -layers Optimize "peer_im_$s.gif" && im=$(stat -c %s "peer_im_$s.gif")
  fi
  "${ff[@]}" -framerate 20 -i "${s}_%02d.png" -filter_complex \
    "split[a][b];[a]palettegen=reserve_transparent=1:stats_mode=full[p];[b][p]paletteuse=alpha_threshold=128" \
    "peer_ffmpeg_$s.gif" && ffm=$(stat -c %s "peer_ffmpeg_$s.gif")
  echo "$im $ffm"
}

status=0
for row in "${!sets[@]}"; do
  s=${sets[$row]}
  read -r im ffm < <(peers "$s")
  python3 - "$s" "$row" "$W" "$H" "$gap" "$pageW" "$(stat -c %s "$s.gif")" "$im" "$ffm" <<'EOF' || status=1
import glob, sys
name, row, w, h, gap, page_w, ours, im, ffm = sys.argv[1], *map(int, sys.argv[2:8]), sys.argv[8], sys.argv[9]
shot = open("screenshot.rgb", "rb").read()
green = (37, 201, 118)  # the page's background, a colour none of the inputs has
def pixel(x, y):
    i = (y * page_w + x) * 3
    return tuple(shot[i:i + 3])
def check(frames, top, label):
    wrong = 0; opaque = 0; total = 0; worst = 0
    for k, path in enumerate(frames):
        src = open(path, "rb").read()
        for y in range(h):
            for x in range(w):
                r, g, b, a = src[(y * w + x) * 4:(y * w + x) * 4 + 4]
                got = pixel(k * (w + gap) + x, top + y)
                if a < 128:
                    wrong += got != green
                    continue
                opaque += 1
                if got == green:
                    wrong += 1
                    continue
                d = max(abs(got[0] - r), abs(got[1] - g), abs(got[2] - b))
                total += d; worst = max(worst, d)
    mean = total / opaque if opaque else 0.0
    print(f"{label:18} {len(frames)} frames: background wrong at {wrong} pixels; colour error mean {mean:.2f}, largest {worst}")
    return wrong == 0 and mean <= 8
frames = sorted(glob.glob(f"{name}_*.rgba"))
ok = check(frames, row * (h + gap), name)
ratio = lambda peer: f"{ours / int(peer):.2f}" if peer.isdigit() else "-"
print(f"{'':18} size {ours} bytes; against ImageMagick {ratio(im)}, ffmpeg {ratio(ffm)}")
if name == "overlay":
    ok = check(["overlay_01.rgba"], 3 * (h + gap), "overlay as <img>") and ok
sys.exit(0 if ok else 1)
EOF
done
((status == 0)) && echo "transparency: the background shows exactly where the inputs are transparent" ||
  echo "transparency: FAILED" >&2
exit "$status"
