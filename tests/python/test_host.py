"""The package as a host program meets it: a quiet stdout, an offline install."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import gifapi
from conftest import ROOT, SANITIZED, read_gif, run_python

_CONVERT = "import sys, gifapi; gifapi.convert(sys.argv[1], sys.argv[2], width=32)"


@pytest.mark.parametrize("trace, traced", [(None, False), ("1", True), ("0", False)])
def test_trace_lines_stay_off_the_hosts_stdout(clip: Path, trace, traced: bool) -> None:
    run = run_python(_CONVERT, str(clip), str(clip.parent / "x.gif"), env={"GIFAPI_TRACE": trace})
    assert run.returncode == 0, run.stderr
    if traced:
        assert run.stdout.startswith(f"open{clip}\nFrame 1 : Stream 0 (0)\n")
        assert "Processed 90 samples\n" in run.stdout
    else:
        assert run.stdout == ""


@pytest.mark.skipif(SANITIZED, reason="pip is not run under the sanitizer runtimes")
def test_installs_offline_into_a_venv(tmp_path: Path, stills: Path) -> None:
    source = tmp_path / "source"
    shutil.copytree(ROOT / "python", source, ignore=shutil.ignore_patterns("__pycache__"))
    subprocess.run([sys.executable, "-m", "venv", str(tmp_path / "venv")], check=True)
    python = tmp_path / "venv" / "bin" / "python"
    offline = dict(os.environ, PIP_NO_INDEX="1", PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1")
    offline.pop("PYTHONPATH", None)
    subprocess.run([str(python), "-m", "pip", "install", "-q", str(source)], check=True, env=offline)
    out = tmp_path / "x.gif"
    check = (
        "import sys, os, gifapi; gifapi.convert(sys.argv[1], sys.argv[2], width=32);"
        "folder = os.path.dirname(gifapi.__file__); print(folder);"
        "print(os.path.exists(os.path.join(folder, 'py.typed')))"
    )
    run = subprocess.run([str(python), "-c", check, str(stills), str(out)], env=offline, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    folder, typed = run.stdout.split()
    assert folder.startswith(str(tmp_path / "venv")) and typed == "True"
    assert read_gif(out).width == 32


def test_example_script_converts_a_clip_with_a_progress_bar(clip: Path) -> None:
    out = clip.parent / "example.gif"
    run = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "convert_with_progress.py"), str(clip), str(out), "--width", "64"],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout == f"wrote {out}\n"
    assert "reading  [" in run.stderr and "writing  [################################] 100%" in run.stderr
    assert read_gif(out).width == 64


def test_options_and_inputs_stay_while_it_converts(stills: Path, tmp_path: Path) -> None:
    """The library refuses changes to a handle while it converts; the package
    says so instead of pretending the change was taken."""
    converter = gifapi.Converter(fps=5)
    converter.add_inputs(stills)
    attempts = []

    def progress(stage: int, done: int, total: int) -> bool:
        for change in (lambda: setattr(converter, "fps", 9), lambda: converter.add_inputs(stills)):
            try:
                change()
            except RuntimeError as error:
                attempts.append(str(error))
        return True

    with converter:
        converter.convert(tmp_path / "out.gif", progress=progress)
        assert attempts and all("converting" in a for a in attempts)
        assert converter.fps == 5
        assert len(converter.inputs) == 3
