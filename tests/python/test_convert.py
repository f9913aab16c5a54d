"""Conversions through the package: what the options give in the GIF."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import threading
from pathlib import Path

import pytest

import gifapi
from conftest import listing, make_stills, read_gif, write_heic


@pytest.mark.parametrize(
    "options, size, frames, loop",
    [
        (dict(width=96, fps=10, loop=0), (96, 54), 30, 0),
        (dict(keep_size=True, fps=5, loop=3), (480, 270), 15, 3),
        (dict(width=64, keep_frames=True, filter="cubic", float_weights=True), (64, 36), 90, 65535),
        (dict(width=64, blend=True, filter=0, threads=2), (64, 36), 60, 65535),
    ],
)
def test_video_options_reach_the_gif(clip: Path, options, size, frames: int, loop: int) -> None:
    out = clip.parent / "out.gif"
    assert gifapi.convert(clip, out, **options) == str(out)
    info = read_gif(out)
    assert (info.width, info.height) == size
    # The clip's 3 s in whole hundredths, shared out as evenly as they go.
    assert len(info.delays) == frames and sum(info.delays) == 300
    assert max(info.delays) - min(info.delays) <= 1
    assert info.loop == loop
    assert listing(clip.parent) == ["clip.mp4", "out.gif"]  # the staging folder is gone


@pytest.mark.parametrize(
    "options, size, delays",
    [
        (dict(fps=4), (40, 30), [25] * 3),
        (dict(keep_size=True, fps=10, loop=1), (40, 30), [10] * 3),
        (dict(width=80, fps=2), (80, 60), [50] * 3),
    ],
)
def test_still_folder_options_reach_the_gif(stills: Path, tmp_path: Path, options, size, delays) -> None:
    out = tmp_path / "stills.gif"
    gifapi.convert(stills, out, **options)
    info = read_gif(out)
    assert (info.width, info.height) == size
    assert info.delays == delays
    assert info.loop == options.get("loop", 65535)


def test_phone_photos_convert_among_other_images(tmp_path: Path) -> None:
    folder = tmp_path / "DCIM"
    make_stills(folder, ["IMG_0001.png"])
    write_heic(folder / "IMG_0002.HEIC", 40, 30, lambda x, y: (x * 6, y * 8, 200))
    write_heic(folder / "IMG_0003.hif", 40, 30, lambda x, y: (200, x * 6, y * 8))
    out = tmp_path / "photos.gif"
    gifapi.convert(folder, out, keep_size=True, fps=2)
    info = read_gif(out)
    assert (info.width, info.height) == (40, 30)
    assert info.delays == [50] * 3


def test_progress_reports_both_stages_in_order(stills: Path, tmp_path: Path) -> None:
    seen = []
    gifapi.convert(stills, tmp_path / "x.gif", width=32, progress=lambda *p: seen.append(p))
    assert seen == [(0, 0, 3), (0, 1, 3), (0, 2, 3), (1, 0, 3), (1, 1, 3), (1, 2, 3)]


def test_list_of_inputs_keeps_its_order(tmp_path: Path) -> None:
    a, b, c = make_stills(tmp_path / "in", ["a.png", "b.png", "c.png"])
    forward, backward = tmp_path / "f.gif", tmp_path / "b.gif"
    gifapi.convert([a, str(b), c], forward, width=40)
    gifapi.convert([c, b, a], backward, width=40)
    assert forward.read_bytes() != backward.read_bytes()
    gifapi.convert([tmp_path / "in"], backward, width=40)
    assert forward.read_bytes() == backward.read_bytes()


@pytest.mark.parametrize(
    "arguments, options",
    [
        ([], {}),
        (["--filter", "cubic", "--float", "--fps", "7", "--loop", "3", "--width", "50"],
         dict(filter="cubic", float_weights=True, fps=7, loop=3, width=50)),
        (["--filter", "linear", "--keep-size"], dict(filter="linear", keep_size=True)),
    ],
)
def test_same_gif_as_gifconv(tmp_path: Path, arguments, options) -> None:
    """Names, defaults and the folder rule are gifconv's: the same bytes."""
    folder = tmp_path / "mixed"
    make_stills(folder, ["f10.png", "f9.png", "f09.png", "f1.png", "F2.png", "f1a.png", "f01.png"])
    (folder / "notes.txt").write_text("not an image")
    (folder / "dir.png").mkdir()
    ours, theirs = tmp_path / "ours.gif", tmp_path / "theirs.gif"
    gifapi.convert(folder, ours, **options)
    subprocess.run([os.environ["GIFCONV"], "-q", *arguments, str(folder), "-o", str(theirs)], check=True)
    assert ours.read_bytes() == theirs.read_bytes()


@pytest.mark.parametrize("kind", ["video", "stills", "one still"])
def test_camera_names_convert_as_gifconv_converts_them(tmp_path: Path, monkeypatch, kind: str) -> None:
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path / "tmp"))
    (tmp_path / "tmp").mkdir()
    folder = tmp_path / "DCIM"
    make_stills(folder, ["IMG_0010.JPEG", "IMG_0002.PNG", "img_0001.Tif", "notes.TXT"])
    shutil.copyfile(Path(__file__).resolve().parents[2] / "examples" / "mandelbrot.mp4", tmp_path / "VID_1.MOV")
    source = {"video": tmp_path / "VID_1.MOV", "stills": folder, "one still": folder / "IMG_0002.PNG"}[kind]
    ours, theirs = tmp_path / "ours.gif", tmp_path / "theirs.gif"
    gifapi.convert(source, ours, width=48)
    subprocess.run([os.environ["GIFCONV"], "-q", "--width", "48", str(source), "-o", str(theirs)], check=True)
    assert ours.read_bytes() == theirs.read_bytes()
    assert listing(tmp_path / "tmp") == []  # the renamed inputs' folder is gone
    assert "tempgif" not in listing(tmp_path)


def test_natural_order_of_a_folder(tmp_path: Path) -> None:
    names = ["f10.png", "f9.png", "f09.png", "f1.png", "F2.png", "f1a.png", "f01.png"]
    make_stills(tmp_path / "n", names, 2, 2)
    with gifapi.Converter() as converter:
        converter.add_inputs(tmp_path / "n")
        order = [Path(p).name for p in converter.inputs]
    # Equal numbers: fewer leading zeros first, decided at the number.
    assert order == ["F2.png", "f1.png", "f1a.png", "f01.png", "f9.png", "f09.png", "f10.png"]


@pytest.mark.parametrize("kind", ["video", "stills"])
def test_non_ascii_paths(tmp_path: Path, kind: str) -> None:
    folder = tmp_path / "Ünïcödé 写真 фото"
    folder.mkdir()
    if kind == "video":
        source = folder / "clip ü.mp4"
        shutil.copyfile(Path(__file__).resolve().parents[2] / "examples" / "mandelbrot.mp4", source)
    else:
        make_stills(folder, ["été 1.png", "été 2.png"])
        source = folder
    out = folder / "résumé ✓.gif"
    gifapi.convert(source, out, width=48)
    assert read_gif(out).width == 48
    assert "tempgif" not in listing(folder)


def test_options_go_to_the_handle_and_the_environment_stays(stills: Path, tmp_path: Path, monkeypatch) -> None:
    # Two conversions that overlap, each with its own thread count: neither
    # touches the process environment, before, during or after.
    monkeypatch.setenv("GIFAPI_THREADS", "3")
    monkeypatch.delenv("GIFAPI_TRACE", raising=False)
    first_running, first_may_end = threading.Event(), threading.Event()
    seen = []

    def hold(stage: int, done: int, total: int) -> None:
        seen.append((os.environ.get("GIFAPI_THREADS"), os.environ.get("GIFAPI_TRACE")))
        if (stage, done) == (0, 1):
            first_running.set()
            first_may_end.wait(30)

    first = threading.Thread(target=gifapi.convert, args=(stills, tmp_path / "a.gif"), kwargs=dict(progress=hold))
    first.start()
    assert first_running.wait(30)
    with gifapi.Converter(threads=4) as converter:
        converter.add_inputs(stills)
        converter.convert(tmp_path / "b.gif", progress=lambda *_: hold(9, 9, 9))
        library = gifapi.load_library()
        assert library.GIFAPIX_GetOption(converter._handle, 1) == 4  # GIFAPIX_OPTION_THREADS
        assert library.GIFAPIX_GetOption(converter._handle, 2) == 0  # no trace lines: GIFAPI_TRACE is unset
        converter.threads = None
        assert library.GIFAPIX_GetOption(converter._handle, 1) == min(os.cpu_count() or 1, 256)
    first_may_end.set()
    first.join(30)
    assert set(seen) == {("3", None)}
    assert os.environ["GIFAPI_THREADS"] == "3" and "GIFAPI_TRACE" not in os.environ
    assert (tmp_path / "a.gif").read_bytes() == (tmp_path / "b.gif").read_bytes()


def test_same_bytes_for_every_thread_count(clip: Path) -> None:
    gifs = []
    for threads in (None, 1, 2, 8):
        out = clip.parent / f"t{threads}.gif"
        gifapi.convert(clip, out, width=64, threads=threads)
        gifs.append(out.read_bytes())
    assert all(g == gifs[0] for g in gifs)
