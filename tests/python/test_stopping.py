"""Stopping a conversion: from the progress function, from another thread,
with Ctrl-C. Nothing is left behind, and an existing output stays as it was."""

from __future__ import annotations

import signal
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import gifapi
from conftest import listing, make_stills


@pytest.mark.parametrize("kind", ["video", "stills"])
@pytest.mark.parametrize("stage", [0, 1])
def test_progress_returning_false_stops_and_leaves_nothing(tmp_path: Path, clip: Path, kind: str, stage: int) -> None:
    source = clip if kind == "video" else make_stills(tmp_path / "s", ["a.png", "b.png", "c.png"])[0].parent
    out = tmp_path / "out.gif"
    out.write_bytes(b"an older GIF")
    before = {folder: listing(folder) for folder in (tmp_path, clip.parent, source if source.is_dir() else tmp_path)}
    calls = []

    def progress(s: int, done: int, total: int) -> bool:
        calls.append((s, done))
        return not (s == stage and done == 2)

    with pytest.raises(gifapi.ConversionStopped, match="stopped by the progress function"):
        gifapi.convert(source, out, width=48, progress=progress)
    assert calls[-1] == (stage, 2)
    assert out.read_bytes() == b"an older GIF"
    assert {folder: listing(folder) for folder in before} == before


def test_cancel_from_another_thread_while_polling(clip: Path) -> None:
    out = clip.parent / "out.gif"
    in_stage_1, go_on = threading.Event(), threading.Event()

    def progress(stage: int, done: int, total: int) -> None:
        if stage == 1 and done == 2:
            in_stage_1.set()
            go_on.wait(30)

    with gifapi.Converter(width=48) as converter:
        converter.add_inputs(clip)
        failures = []

        def run() -> None:
            try:
                converter.convert(out, progress)
            except BaseException as error:
                failures.append(error)

        worker = threading.Thread(target=run)
        worker.start()
        assert in_stage_1.wait(60)
        assert converter.progress == gifapi.Progress(stage=1, stages=2, done=2, total=60)
        converter.cancel()
        go_on.set()
        worker.join(60)
        assert len(failures) == 1 and isinstance(failures[0], gifapi.ConversionStopped), failures
        assert listing(clip.parent) == ["clip.mp4"]
        # The stop was for that conversion only.
        converter.convert(out)
        assert listing(clip.parent) == ["clip.mp4", "out.gif"]


_CTRL_C = """
import sys, time, gifapi
def progress(stage, done, total):
    if done == 1:
        print("started", flush=True)
    time.sleep(0.01)
try:
    gifapi.convert(sys.argv[1], sys.argv[2], keep_size=True, keep_frames=True, progress=progress)
except KeyboardInterrupt:
    print("interrupted", flush=True)
    sys.exit(3)
print("finished")
"""


def test_ctrl_c_stops_cleanly_and_raises_keyboard_interrupt(clip: Path) -> None:
    child = subprocess.Popen(
        [sys.executable, "-c", _CTRL_C, str(clip), str(clip.parent / "out.gif")],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    assert child.stdout is not None
    assert child.stdout.readline() == "started\n"
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=120)
    assert (child.returncode, out) == (3, "interrupted\n"), err
    assert listing(clip.parent) == ["clip.mp4"]


def test_an_error_in_the_progress_function_stops_and_is_raised(clip: Path) -> None:
    def progress(stage: int, done: int, total: int) -> None:
        if done == 3:
            raise RuntimeError("from the progress function")

    with pytest.raises(RuntimeError, match="from the progress function"):
        gifapi.convert(clip, clip.parent / "out.gif", width=32, progress=progress)
    assert listing(clip.parent) == ["clip.mp4"]
