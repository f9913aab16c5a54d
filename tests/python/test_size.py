"""The size options through the package and gifconv: fewer bytes, the
colour table asked for, and a size budget that fits (or fails clearly)."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

import gifapi
from conftest import listing, read_gif


def table_entries(path: Path) -> int:
    flags = path.read_bytes()[10]
    return 2 << (flags & 7)


def test_optimize_lossy_and_colours_make_smaller_gifs_of_the_same_frames(clip: Path) -> None:
    sizes = {}
    for name, options in [
        ("plain", {}),
        ("optimize", dict(optimize=True)),
        ("lossy", dict(lossy=80)),
        ("colors", dict(optimize=True, colors=16)),
    ]:
        out = clip.parent / f"{name}.gif"
        gifapi.convert(clip, out, width=120, **options)
        sizes[name] = out.stat().st_size
        info = read_gif(out)
        assert (info.width, info.height) == (120, 67)
        assert sum(info.delays) == 300  # repeats merged, the length kept
    assert sizes["optimize"] < sizes["plain"]
    assert sizes["lossy"] < sizes["optimize"]
    assert sizes["colors"] < sizes["optimize"]
    assert table_entries(clip.parent / "colors.gif") == 16
    assert table_entries(clip.parent / "plain.gif") == 256


@pytest.mark.parametrize(
    "options, error",
    [
        (dict(lossy=201), ValueError),
        (dict(lossy=-1), ValueError),
        (dict(colors=1), ValueError),
        (dict(colors=257), ValueError),
        (dict(max_size="8G"), ValueError),
        (dict(max_size=1000), ValueError),
        (dict(max_size=True), TypeError),
    ],
)
def test_size_options_out_of_range_are_refused(options, error) -> None:
    with pytest.raises(error):
        gifapi.Converter(**options)


def test_a_budget_that_needs_lossy_steps_fits_and_says_what_it_kept(clip: Path) -> None:
    lossless = clip.parent / "lossless.gif"
    gifapi.convert(clip, lossless, width=160, optimize=True)
    limit = lossless.stat().st_size * 3 // 4
    out = clip.parent / "fits.gif"
    with gifapi.Converter(width=160, max_size=limit) as converter:
        converter.add_inputs(clip)
        converter.convert(out)
        assert converter.chosen is not None and "lossy" in converter.chosen
    assert out.stat().st_size <= limit
    assert listing(clip.parent) == ["clip.mp4", "fits.gif", "lossless.gif"]  # no try left behind
    # gifconv chooses the same way and says so.
    theirs = clip.parent / "theirs.gif"
    done = subprocess.run(
        [os.environ["GIFCONV"], "--width", "160", "--max-size", str(limit), str(clip), "-o", str(theirs)],
        capture_output=True,
        text=True,
        check=True,
    )
    assert "fits in" in done.stderr and "lossy" in done.stderr
    assert theirs.read_bytes() == out.read_bytes()


def test_a_budget_only_fewer_colours_meet_is_met_in_one_conversion(clip: Path) -> None:
    heaviest = {}
    for colors in (256, 128):
        out = clip.parent / f"heaviest{colors}.gif"
        gifapi.convert(clip, out, width=200, lossy=200, colors=colors)
        heaviest[colors] = out.stat().st_size
    limit = (heaviest[128] + heaviest[256]) // 2
    assert heaviest[256] * 2 <= limit * 3  # near enough for a colour step
    out = clip.parent / "fits.gif"
    with gifapi.Converter(width=200, max_size=limit) as converter:
        converter.add_inputs(clip)
        converter.convert(out)
        assert converter.chosen is not None and "128 colours" in converter.chosen
    assert out.stat().st_size <= limit and table_entries(out) == 128
    theirs = clip.parent / "theirs.gif"
    done = subprocess.run(
        [os.environ["GIFCONV"], "--width", "200", "--max-size", str(limit), str(clip), "-o", str(theirs)],
        capture_output=True,
        text=True,
        check=True,
    )
    assert "128 colours" in done.stderr
    assert theirs.read_bytes() == out.read_bytes()


def test_a_budget_nothing_fits_fails_clearly_and_leaves_nothing(clip: Path) -> None:
    out = clip.parent / "never.gif"
    with pytest.raises(gifapi.ConversionError, match="does not fit") as raised:
        gifapi.convert(clip, out, width=64, colors=64, max_size="2k")
    assert raised.value.code == 12
    assert listing(clip.parent) == ["clip.mp4"]
    failed = subprocess.run(
        [os.environ["GIFCONV"], "-q", "--width", "64", "--colors", "64", "--max-size", "2k", str(clip), "-o", str(out)],
        capture_output=True,
        text=True,
    )
    assert failed.returncode == 1 and "does not fit" in failed.stderr
    assert listing(clip.parent) == ["clip.mp4"]
