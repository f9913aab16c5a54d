"""What a failure says, and that it leaves nothing behind."""

from __future__ import annotations

import ctypes
import os
import shutil
from pathlib import Path

import pytest

import gifapi
from conftest import ROOT, listing, make_stills, run_python


def _setup(tmp_path: Path, case: str):
    """(inputs, output) for one failing case."""
    (tmp_path / "in").mkdir()
    png = make_stills(tmp_path / "in", ["a.png"])[0]
    cases = {
        "missing input": (tmp_path / "in" / "none.png", tmp_path / "x.gif"),
        "two videos": ([tmp_path / "in" / "bad.mp4", tmp_path / "in" / "b.MOV"], tmp_path / "x.gif"),
        "video with images": ([png, tmp_path / "in" / "b.MOV"], tmp_path / "x.gif"),
        "unknown extension": (tmp_path / "in" / "a.txt", tmp_path / "x.gif"),
        "folder without images": (tmp_path / "empty", tmp_path / "x.gif"),
        "output folder missing": (png, tmp_path / "nowhere" / "x.gif"),
        "output is a folder": (png, tmp_path / "in"),
        "output is an input": (png, png),
        "unreadable image": (tmp_path / "in" / "bad.png", tmp_path / "x.gif"),
        "unreadable video": (tmp_path / "in" / "bad.mp4", tmp_path / "x.gif"),
    }
    (tmp_path / "in" / "a.txt").write_text("text")
    (tmp_path / "in" / "bad.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
    (tmp_path / "in" / "bad.mp4").write_bytes(b"\0\0\0\x18ftypmp42" + b"\1" * 500)
    (tmp_path / "in" / "b.MOV").write_bytes(b"not read")
    (tmp_path / "empty").mkdir()
    (tmp_path / "empty" / "notes.txt").write_text("no images here")
    return cases[case]


@pytest.mark.parametrize(
    "case, message",
    [
        ("missing input", "does not exist"),
        ("two videos", "only one video can be converted at a time"),
        ("video with images", "a video cannot be mixed with images .*b.MOV.* with .*a.png"),
        ("unknown extension", "not a recognised type"),
        ("folder without images", r"holds no images \(.png, .jpg, .jpeg, .tif, .tiff, .bmp, .heic, .heif, .hif\)"),
        ("output folder missing", "output folder .* does not exist"),
        ("output is a folder", "is a folder"),
        ("output is an input", "is one of the inputs"),
        ("unreadable image", "the image could not be read: damaged, too large, or not an image"),
        ("unreadable video", "the video could not be read: not a video that can be decoded"),
    ],
)
def test_failures_say_what_failed_and_leave_nothing(tmp_path: Path, case: str, message: str) -> None:
    inputs, output = _setup(tmp_path, case)
    before = {p: p.read_bytes() for p in tmp_path.rglob("*") if p.is_file()}
    with pytest.raises(gifapi.ConversionError, match=message):
        gifapi.convert(inputs, output, width=32)
    assert {p: p.read_bytes() for p in tmp_path.rglob("*") if p.is_file()} == before


@pytest.mark.parametrize(
    "options, error",
    [
        (dict(width=0), ValueError),
        (dict(width=65536), ValueError),
        (dict(fps=0), ValueError),
        (dict(loop=-1), ValueError),
        (dict(filter="bogus"), ValueError),
        (dict(filter=18), ValueError),
        (dict(threads=0), ValueError),
        (dict(threads=257), ValueError),
        (dict(width="64"), TypeError),
        (dict(filter=1.5), TypeError),
    ],
)
def test_options_out_of_range_are_refused(stills: Path, tmp_path: Path, options, error) -> None:
    with pytest.raises(error):
        gifapi.convert(stills, tmp_path / "x.gif", **options)
    assert not (tmp_path / "x.gif").exists()


_WHICH = "import gifapi; print(gifapi.load_library()._name)"


def test_library_lookup(tmp_path: Path) -> None:
    built = os.environ["GIFAPI_LIBRARY"]
    # The package alone, with no library beside it.
    package = tmp_path / "alone" / "gifapi"
    shutil.copytree(ROOT / "python" / "gifapi", package)
    bare = {"PYTHONPATH": str(package.parent), "LD_LIBRARY_PATH": None}

    named = run_python(_WHICH, env=dict(bare, GIFAPI_LIBRARY=built))
    assert named.stdout.strip() == built, named.stderr

    missing = run_python(_WHICH, env=dict(bare, GIFAPI_LIBRARY=str(tmp_path / "no.so")))
    assert "LibraryNotFoundError" in missing.stderr
    assert f"{tmp_path / 'no.so'} (GIFAPI_LIBRARY): no such file" in missing.stderr

    try:
        ctypes.CDLL("libgifapi.so.1")
        installed = True
    except OSError:
        installed = False
    if not installed:
        nowhere = run_python(_WHICH, env=dict(bare, GIFAPI_LIBRARY=None))
        assert "GIFAPI_LIBRARY: not set" in nowhere.stderr
        assert f"{package / 'libgifapi.so'} (next to the package): no such file" in nowhere.stderr
        assert "libgifapi.so.1 (on the system library path):" in nowhere.stderr

    shutil.copyfile(built, package / "libgifapi.so")
    beside = run_python(_WHICH, env=dict(bare, GIFAPI_LIBRARY=None))
    assert beside.stdout.strip() == str(package / "libgifapi.so"), beside.stderr


def test_the_library_says_which_images_it_left_out_and_why(tmp_path: Path) -> None:
    good = make_stills(tmp_path, ["a.png", "c.png"])
    bad = tmp_path / "b.png"
    bad.write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
    gone = tmp_path / "d.png"
    gone.write_bytes(b"")
    with gifapi.Converter(width=32) as converter:
        converter.add_inputs([good[0], bad, good[1], gone])
        gone.unlink()  # after it was added: only the library finds it missing
        with pytest.warns(gifapi.SkippedInputWarning, match="2 of 4 images"):
            converter.convert(tmp_path / "x.gif")
        assert converter.skipped == [
            gifapi.Skipped(str(bad), "damaged, too large, or not an image of a format read here"),
            gifapi.Skipped(str(gone), "cannot be opened (No such file or directory)"),
        ]
        with pytest.warns(gifapi.SkippedInputWarning):
            converter.convert(tmp_path / "y.gif")  # a new list for each conversion
        assert len(converter.skipped) == 2


def test_a_failure_carries_the_code_and_names_the_input_as_given(tmp_path: Path) -> None:
    # A camera's name reaches the library as a link; the reason names the file.
    bad = tmp_path / "IMG_0001.JPG"
    bad.write_bytes(b"\xff\xd8\xff" + b"\0" * 40)
    with pytest.raises(gifapi.ConversionError) as failed:
        gifapi.convert(bad, tmp_path / "x.gif")
    assert failed.value.code == 2  # GIFAPIX_ERROR_INPUT_UNREADABLE
    assert str(bad) in str(failed.value) and "gifapi-" not in str(failed.value)
    with pytest.raises(gifapi.ConversionStopped) as stopped:
        gifapi.convert(make_stills(tmp_path, ["s.png"]), tmp_path / "s.gif", progress=lambda *_: False)
    assert stopped.value.code == 0 or stopped.value.code == 8


def test_area_filter_refuses_to_enlarge(tmp_path: Path) -> None:
    """The library's own refusal, not a one-colour GIF."""
    png = make_stills(tmp_path, ["a.png"])[0]
    output = tmp_path / "x.gif"
    with pytest.raises(gifapi.ConversionError, match="the area filter only shrinks") as raised:
        gifapi.convert([png], output, filter="area", width=1200)
    assert raised.value.code == 5  # GIFAPIX_ERROR_AREA_FILTER_ENLARGES
    assert not output.exists()


def test_more_containers_map_to_the_library_video_name() -> None:
    from gifapi._inputs import library_extension_for

    names = ["cam.MTS", "cam.m2ts", "tv.ts", "phone.3gp", "old.mpg", "old.MPEG", "web.flv", "funny.gif", "a.WebP"]
    for name in names:
        assert library_extension_for(name) == ".mp4", name
