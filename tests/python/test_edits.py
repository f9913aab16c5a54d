"""The edits through the package: what they give in the GIF, and the values
refused with ValueError."""

from __future__ import annotations

from pathlib import Path

import pytest

import gifapi
from conftest import listing, read_gif


@pytest.mark.parametrize(
    "options, size, frames, total",
    [
        (dict(start=1, duration="0:01"), (96, 54), 10, 100),
        (dict(start="0:00.5", end=2.5, speed=2), (96, 54), 10, 100),
        (dict(end=1, bounce=True), (96, 54), 18, 180),
        (dict(start=2, reverse=True, speed=0.5), (96, 54), 20, 200),
        (dict(crop=(240, 135, 0, 0), width=None, height=40, end=0.5), (71, 40), 5, 50),
        (dict(crop="240:270:240:0", height=40, end=0.5), (35, 40), 5, 50),
    ],
)
def test_video_edits_reach_the_gif(clip: Path, options, size, frames: int, total: int) -> None:
    out = clip.parent / "out.gif"
    gifapi.convert(clip, out, **{"fps": 10, "width": 96, **options})
    info = read_gif(out)
    assert (info.width, info.height) == size
    assert len(info.delays) == frames and sum(info.delays) == total


def test_still_edits_reach_the_gif(stills: Path, tmp_path: Path) -> None:
    out = tmp_path / "out.gif"
    gifapi.convert(stills, out, fps=10, bounce=True, speed=2, crop="20:10:20:20", keep_size=True)
    info = read_gif(out)
    assert (info.width, info.height) == (20, 10)
    assert info.delays == [5, 5, 5, 5]


@pytest.mark.parametrize(
    "options, message",
    [
        (dict(start=-1), "start must be a time of at least 0 seconds"),
        (dict(start="1:75"), "minutes and seconds after a colon are below 60"),
        (dict(start="soon"), "start must be seconds (12.5) or [hh:]mm:ss[.ms]"),
        (dict(end=0), "end must be above 0 s"),
        (dict(end=1, duration=1), "end and duration cannot both be given"),
        (dict(start=2, end="0:01"), "end must lie after start"),
        (dict(crop="1:2:3"), "crop must be W:H:X:Y"),
        (dict(crop=(0, 10, 0, 0)), "crop needs a width and height of at least 1"),
        (dict(speed=8), "speed must be from 0.25 to 4"),
        (dict(height=0), "height must be from 1 to 65535"),
    ],
)
def test_bad_edits_raise_value_error(clip: Path, options, message: str) -> None:
    with pytest.raises(ValueError) as raised:
        gifapi.convert(clip, clip.parent / "out.gif", **options)
    assert message in str(raised.value)
    assert listing(clip.parent) == ["clip.mp4"]


@pytest.mark.parametrize(
    "inputs, options, message",
    [
        ("clip", dict(crop=(100, 100, 400, 0)), "the crop 100:100:400:0 (width:height:x:y) lies outside"),
        ("clip", dict(start="1:00"), "the start (60 s) is not before the end of the video (3 s)"),
        ("stills", dict(crop=(30, 30, 20, 0)), "lies outside"),
    ],
)
def test_values_only_the_input_refuses_raise_conversion_refused(
    clip: Path, stills: Path, inputs: str, options, message: str
) -> None:
    source = clip if inputs == "clip" else stills
    out = clip.parent / "out.gif"
    with pytest.raises(gifapi.ConversionRefused) as raised:
        gifapi.convert(source, out, **options)
    assert isinstance(raised.value, ValueError) and isinstance(raised.value, gifapi.ConversionError)
    assert message in str(raised.value)
    assert not out.exists()


def test_a_span_is_refused_for_still_images(stills: Path, tmp_path: Path) -> None:
    with pytest.raises(ValueError, match="apply to a video, not to still images"):
        gifapi.convert(stills, tmp_path / "out.gif", start=1)
