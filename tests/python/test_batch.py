"""convert_many: jobs side by side on a thread pool, a process pool and a
Dask cluster of two worker processes; every GIF has the bytes of the same
conversion run alone, and a failing job in the middle is reported while the
rest finish."""

from __future__ import annotations

import concurrent.futures as cf
import json
import multiprocessing
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path
from typing import Dict, List, Tuple, Union

import pytest

import gifapi
from conftest import CLIP, SANITIZED, make_stills

DEBIAN_PYTHON = "/usr/bin/python3"


def make_jobs(folder: Path) -> Tuple[List[tuple], int]:
    """Three tiny clips, a folder of images, and a broken clip in the middle
    (its index returned); one job with options of its own."""
    clips = folder / "in"
    clips.mkdir(parents=True)
    (folder / "out").mkdir()
    for name in ("a.mp4", "b.mp4", "c.mp4"):
        shutil.copyfile(CLIP, clips / name)
    (clips / "broken.mp4").write_bytes(b"not a video")
    stills = make_stills(clips / "shots", ["s1.png", "s2.png", "s3.png"])[0].parent
    out = folder / "out"
    jobs = [
        (str(clips / "a.mp4"), str(out / "a.gif")),
        (str(clips / "b.mp4"), str(out / "b.gif"), {"fps": 5, "filter": "spline36"}),
        (str(clips / "broken.mp4"), str(out / "broken.gif")),
        ([str(p) for p in sorted(stills.iterdir())], str(out / "shots.gif")),
        (str(clips / "c.mp4"), str(out / "c.gif"), {"keep_frames": True}),
    ]
    return jobs, 2


COMMON = {"width": 40}


def check_results(folder: Path, jobs: List[tuple], broken: int, results: List[Union[str, dict]]) -> None:
    """One result per job; the broken one says which job and why; each GIF
    is the one its conversion alone writes."""
    assert len(results) == len(jobs)
    failures = [r for r in results if not isinstance(r, str)]
    assert len(failures) == 1, results
    failure = failures[0]
    assert failure["index"] == broken
    assert f"job {broken}" in failure["message"] and "broken" in failure["message"]
    assert "could not be read" in failure["reason"]
    done = sorted(r for r in results if isinstance(r, str))
    assert done == sorted(job[1] for i, job in enumerate(jobs) if i != broken)
    alone = folder / "alone"
    alone.mkdir()
    for i, job in enumerate(jobs):
        if i == broken:
            assert not os.path.exists(job[1])
            continue
        options = {**COMMON, **(job[2] if len(job) == 3 else {})}
        single = gifapi.convert(job[0], alone / f"{i}.gif", **options)
        assert Path(single).read_bytes() == Path(job[1]).read_bytes(), job
    # Nothing but the GIFs: no temporary file beside them.
    written = sorted(os.path.basename(job[1]) for i, job in enumerate(jobs) if i != broken)
    assert sorted(os.listdir(folder / "out")) == written


def plain(result: Union[str, gifapi.JobFailed]) -> Union[str, dict]:
    if isinstance(result, str):
        return result
    return {"index": result.index, "message": str(result), "reason": result.reason}


@pytest.mark.parametrize("executor", ["own", "threads", "processes"])
def test_every_executor_gives_the_gifs_of_conversions_alone(tmp_path: Path, executor: str) -> None:
    jobs, broken = make_jobs(tmp_path)
    if executor == "own":
        results = [plain(r) for r in gifapi.convert_many(jobs, **COMMON)]
    else:
        # Workers started afresh, as on any platform (no fork of this process's threads).
        pool = (
            cf.ThreadPoolExecutor(max_workers=2)
            if executor == "threads"
            else cf.ProcessPoolExecutor(max_workers=2, mp_context=multiprocessing.get_context("spawn"))
        )
        with pool:
            results = [plain(r) for r in gifapi.convert_many(jobs, pool, **COMMON)]
    check_results(tmp_path, jobs, broken, results)


# Run in an interpreter of its own: the cluster's worker processes start from
# it, and Debian's python3-distributed may live only in Debian's Python.
DASK_BATCH = """
import json, sys
from distributed import Client, LocalCluster
import gifapi

jobs, common = json.loads(sys.argv[1])
with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                  dashboard_address=None) as cluster, Client(cluster) as client:
    assert len(client.scheduler_info()["workers"]) == 2
    results = []
    for r in gifapi.convert_many(jobs, client.get_executor(), **common):
        results.append(r if isinstance(r, str) else {"index": r.index, "message": str(r), "reason": r.reason})
print(json.dumps(results))
"""


def dask_python() -> str:
    for python in (sys.executable, DEBIAN_PYTHON):
        if not os.path.exists(python):
            continue
        if subprocess.run([python, "-c", "import distributed"], capture_output=True).returncode == 0:
            return python
    pytest.fail("no Python here imports distributed: scripts/install-deps.sh installs python3-distributed")


@pytest.mark.skipif(SANITIZED, reason="the cluster's worker processes are not started under the sanitizer runtimes")
def test_a_dask_cluster_of_two_worker_processes_gives_the_same_gifs(tmp_path: Path) -> None:
    jobs, broken = make_jobs(tmp_path)
    run = subprocess.run(
        [dask_python(), "-c", DASK_BATCH, json.dumps([jobs, COMMON])],
        capture_output=True,
        text=True,
        timeout=240,
        cwd=tmp_path,
    )
    assert run.returncode == 0, run.stderr[-3000:]
    results = json.loads(run.stdout.strip().splitlines()[-1])
    check_results(tmp_path, jobs, broken, results)


def test_cancel_stops_what_has_not_started(tmp_path: Path) -> None:
    folder = tmp_path / "in"
    folder.mkdir()
    jobs = []
    for n in range(6):
        shutil.copyfile(CLIP, folder / f"{n}.mp4")
        jobs.append((str(folder / f"{n}.mp4"), str(tmp_path / f"{n}.gif")))
    with cf.ThreadPoolExecutor(max_workers=1) as pool:
        batch = gifapi.convert_many(jobs, pool, width=32)
        first = next(batch)
        batch.cancel()
        rest = list(batch)
    assert first == jobs[0][1]
    written = sorted(p.name for p in tmp_path.glob("*.gif"))
    # The job running when cancelled may finish; none after it started.
    assert written in (["0.gif"], ["0.gif", "1.gif"]), written
    assert len(rest) <= 1
    assert not list(tmp_path.glob(".*partial"))


def test_own_pool_stops_running_jobs_when_cancelled(tmp_path: Path) -> None:
    shutil.copyfile(CLIP, tmp_path / "clip.mp4")
    options = {"keep_frames": True, "keep_size": True}
    jobs = [(str(tmp_path / "clip.mp4"), str(tmp_path / f"{n}.gif"), options) for n in range(3)]
    batch = gifapi.convert_many(jobs)
    # Cancelled once the jobs stage frames beside the clip.
    while not (tmp_path / "tempgif").exists():
        time.sleep(0.001)
    batch.cancel()
    assert list(batch) == []
    assert sorted(os.listdir(tmp_path)) == ["clip.mp4"]


@pytest.mark.parametrize(
    "jobs, options, error",
    [
        ([("a.mp4", "x.gif"), ("b.mp4", "./x.gif")], {}, "jobs 0 and 1 both write"),
        ([("a.mp4",)], {}, "job 0 must be"),
        ([("a.mp4", "x.gif")], {"progress": print}, "no progress function"),
    ],
)
def test_jobs_are_checked_before_any_runs(tmp_path: Path, jobs: list, options: Dict, error: str) -> None:
    with pytest.raises((ValueError, TypeError), match=error):
        gifapi.convert_many(jobs, **options)
