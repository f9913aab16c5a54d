"""The defaults, refusals and warnings the package shares with gifconv."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

import gifapi
from conftest import CLIP, make_stills, read_gif, write_heic
from gifapi._media_size import shown_size


def _gifconv(*arguments: str) -> None:
    subprocess.run([os.environ["GIFCONV"], "-q", *arguments], check=True)


@pytest.mark.parametrize(
    "sizes, options, screen",
    [
        ([(2, 2)], {}, (2, 2)),
        ([(64, 48)], {}, (64, 48)),
        ([(800, 200)], {}, (540, 135)),
        # The canvas follows the last image; none of the three is enlarged.
        ([(400, 400), (800, 300), (300, 800)], {}, (300, 800)),
        ([(800, 200)], dict(crop=(40, 30, 0, 0)), (40, 30)),
        ([(64, 48)], dict(width=128), (128, 96)),
        ([(64, 48)], dict(height=96), (128, 96)),
    ],
)
def test_default_width_never_enlarges_and_is_gifconvs(tmp_path: Path, sizes, options, screen) -> None:
    folder = tmp_path / "in"
    for n, (width, height) in enumerate(sizes):
        make_stills(folder, [f"{n}.png"], width, height)
    ours, theirs = tmp_path / "ours.gif", tmp_path / "theirs.gif"
    gifapi.convert(folder, ours, **options)
    arguments = [f"--{k}={v}" for k, v in options.items() if k != "crop"]
    if "crop" in options:
        arguments.append("--crop=" + ":".join(str(v) for v in options["crop"]))
    _gifconv(*arguments, str(folder), "-o", str(theirs))
    assert (read_gif(ours).width, read_gif(ours).height) == screen
    assert ours.read_bytes() == theirs.read_bytes()


def test_video_keeps_its_own_width_and_the_sizes_of_every_container(tmp_path: Path) -> None:
    out = tmp_path / "out.gif"
    gifapi.convert(CLIP, out, fps=5)  # 480 x 270: not enlarged
    assert (read_gif(out).width, read_gif(out).height) == (480, 270)
    if shutil.which("ffmpeg") is None:
        pytest.skip("no ffmpeg")
    for name, encoding in [("a.mkv", []), ("a.webm", ["-c:v", "libvpx-vp9"]), ("a.avi", ["-c:v", "mjpeg"]),
                           ("a.wmv", ["-c:v", "wmv2"]), ("a.gif", []), ("a.mp4", []),
                           ("lossy.webp", ["-c:v", "libwebp", "-frames:v", "1"]),
                           ("lossless.webp", ["-c:v", "libwebp", "-lossless", "1", "-frames:v", "1"]),
                           ("animated.webp", ["-c:v", "libwebp", "-loop", "0"])]:
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=72x40:r=10:d=0.5",
                        *encoding, str(tmp_path / name)], check=True)
        assert shown_size(str(tmp_path / name)) == (72, 40), name
    (tmp_path / "junk.mkv").write_bytes(b"\x1a\x45\xdf\xa3\xff\x01")
    assert shown_size(str(tmp_path / "junk.mkv")) is None


def test_heif_photos_are_sized_as_shown_and_never_enlarged(tmp_path: Path) -> None:
    for orientation, shown in [(1, (72, 40)), (6, (40, 72)), (2, (72, 40)), (8, (40, 72))]:
        photo = tmp_path / f"IMG_{orientation}.HEIC"
        write_heic(photo, 72, 40, lambda x, y: (x * 3, y * 6, 90), orientation)
        assert shown_size(str(photo)) == shown, orientation
        ours, theirs = tmp_path / "ours.gif", tmp_path / "theirs.gif"
        gifapi.convert(photo, ours)
        _gifconv(str(photo), "-o", str(theirs))
        assert (read_gif(ours).width, read_gif(ours).height) == shown
        assert ours.read_bytes() == theirs.read_bytes()


def test_a_huge_frame_is_announced_before_the_work(tmp_path: Path) -> None:
    png = make_stills(tmp_path, ["a.png"])[0]  # 40 x 30
    with pytest.warns(gifapi.LargeOutputWarning, match=r"will be 4620x3465 \(16 megapixels\)"):
        with pytest.raises(gifapi.ConversionError, match="output folder"):
            gifapi.convert(png, tmp_path / "none" / "x.gif", width=4620)


@pytest.mark.parametrize(
    "options, video, refusal",
    [
        (dict(keep_size=True, width=320), False, "keep_size and width or height cannot both be given"),
        (dict(keep_size=True, height=90), False, "keep_size and width or height cannot both be given"),
        (dict(keep_frames=True, fps=10), True, "keep_frames and fps cannot both be given"),
        (dict(delay=2, fps=5), False, "delay and fps or speed cannot both be given"),
        (dict(delay=2, speed=2), False, "delay and fps or speed cannot both be given"),
        (dict(delay=2), True, "delay applies to still images"),
        (dict(delay=0.005), False, r"delay must be seconds in hundredths from 0.01 to 655.35, not 0.005"),
        (dict(delay="655.36"), False, "delay must be seconds in hundredths"),
        (dict(width=1, fps=4), True, r"width 1 is too small for .*mandelbrot.mp4' \(480x270\): the height would be 0"),
    ],
)
def test_contradicting_options_are_refused(stills: Path, tmp_path: Path, options, video: bool, refusal: str) -> None:
    with pytest.raises(ValueError, match=refusal):
        gifapi.convert(CLIP if video else stills, tmp_path / "x.gif", **options)
    assert not (tmp_path / "x.gif").exists()


@pytest.mark.parametrize(
    "options, video, warning",
    [
        (dict(keep_frames=True, blend=True, width=32), True, "blend has no effect with keep_frames"),
        (dict(blend=True), False, "keep_frames and blend apply to a video"),
    ],
)
def test_options_without_effect_are_warned(clip: Path, stills: Path, options, video: bool, warning: str) -> None:
    with pytest.warns(UserWarning, match=warning):
        gifapi.convert(clip if video else stills, clip.parent / "x.gif", **options)


@pytest.mark.parametrize(
    "delay, optimize, delays",
    [(2.5, False, [250, 250, 250]), ("0.01", False, [1, 1, 1]), (655.35, False, [65535] * 3), (3, True, [600, 300]),
     (400, True, [65535, 40000])],
)
def test_delay_of_still_images_as_gifconv_gives_it(tmp_path: Path, delay, optimize: bool, delays) -> None:
    a, b = make_stills(tmp_path / "src", ["a.png", "b.png"])
    show = tmp_path / "show"
    show.mkdir()
    for name, source in (("1.png", a), ("2.png", a), ("3.png", b)):
        shutil.copyfile(source, show / name)
    ours, theirs = tmp_path / "ours.gif", tmp_path / "theirs.gif"
    gifapi.convert(show, ours, delay=delay, optimize=optimize)
    _gifconv(f"--delay={delay}", *(["-O"] if optimize else []), str(show), "-o", str(theirs))
    assert read_gif(ours).delays == delays
    assert ours.read_bytes() == theirs.read_bytes()


def test_skipped_images_are_warned_of_and_listed_on_the_result(tmp_path: Path) -> None:
    good = make_stills(tmp_path, ["a.png"])[0]
    bad = tmp_path / "b.png"
    bad.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
    out = tmp_path / "x.gif"
    said = r"1 of 2 images could not be read and is not in the GIF:\n  .*b.png: damaged"
    with pytest.warns(gifapi.SkippedInputWarning, match=said):
        result = gifapi.convert([good, bad], out)
    assert result == str(out) and isinstance(result, str)
    assert result.skipped == [gifapi.Skipped(str(bad), "damaged, too large, or not an image of a format read here")]


def test_threads_default_to_every_processor(stills: Path) -> None:
    with gifapi.Converter() as converter:
        assert converter.threads is None
        assert gifapi.load_library().GIFAPIX_GetOption(converter._handle, 1) == min(os.cpu_count() or 1, 256)
