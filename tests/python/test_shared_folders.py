"""Another user of the machine: a link planted in a shared folder is not
followed, the partial file is private and written through its own descriptor,
and an existing output keeps its mode."""

from __future__ import annotations

import os
import shutil
import stat
import tempfile
from pathlib import Path
from typing import Iterator

import pytest

import gifapi
from conftest import make_stills, run_python

USER_A, USER_B = 23451, 23452
as_root = pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="switching users needs root")


def _mode(path: Path) -> int:
    return stat.S_IMODE(os.lstat(path).st_mode)


def test_partial_file_is_private_and_the_output_keeps_its_mode(tmp_path: Path) -> None:
    png = make_stills(tmp_path / "in", ["a.png"])[0]
    out = tmp_path / "out.gif"
    seen = []

    def progress(stage: int, done: int, total: int) -> bool:
        seen.extend(_mode(p) for p in tmp_path.glob(".*partial"))
        return True

    for mode in (0o600, 0o640, 0o755):
        out.write_bytes(b"old")
        os.chmod(out, mode)
        gifapi.convert(png, out, progress=progress)
        assert _mode(out) == mode
        assert out.read_bytes()[:6] == b"GIF89a"
    assert seen and set(seen) == {0o600}
    out.unlink()
    mask = os.umask(0o027)
    try:
        gifapi.convert(png, out)
    finally:
        os.umask(mask)
    assert _mode(out) == 0o640


@pytest.fixture
def shared() -> Iterator[Path]:
    """A folder everyone can enter, with A's private file, a sticky folder
    everyone may write and a still."""
    top = Path(tempfile.mkdtemp(prefix="gifapi-users-"))
    try:
        os.chmod(top, 0o755)
        home = top / "a-home"
        home.mkdir()
        (home / "secret.txt").write_text("A's own words")
        os.chown(home / "secret.txt", USER_A, USER_A)
        os.chmod(home / "secret.txt", 0o600)
        os.chown(home, USER_A, USER_A)
        os.chmod(home, 0o700)
        (top / "shared").mkdir()
        os.chmod(top / "shared", 0o1777)
        png = make_stills(top / "in", ["a.png"])[0]
        os.chmod(top / "in", 0o755)
        os.chmod(png, 0o644)
        yield top
    finally:
        shutil.rmtree(top)


@as_root
@pytest.mark.parametrize("owner,followed", [(USER_B, False), (USER_A, True), (0, True)])
def test_a_link_another_user_planted_is_not_followed(shared: Path, owner: int, followed: bool) -> None:
    secret = shared / "a-home" / "secret.txt"
    link = shared / "shared" / "out.gif"
    link.symlink_to(secret)
    os.lchown(link, owner, owner)
    code = (
        "import sys, gifapi\n"
        "try:\n"
        "    gifapi.convert(sys.argv[1], sys.argv[2])\n"
        "except gifapi.ConversionError as error:\n"
        "    print(error)\n"
    )
    run = run_python(code, str(shared / "in" / "a.png"), str(link), user=USER_A, group=USER_A, extra_groups=[])
    assert run.returncode == 0, run.stderr
    assert _mode(secret) == 0o600
    if followed:
        assert secret.read_bytes()[:6] == b"GIF89a", run.stdout
    else:
        assert "not followed" in run.stdout
        assert secret.read_text() == "A's own words"
    assert [p.name for p in (shared / "shared").iterdir()] == ["out.gif"]
