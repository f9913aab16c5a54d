"""Many conversions side by side, on any concurrent.futures executor."""

from __future__ import annotations

import concurrent.futures as cf
import os
import threading
from types import TracebackType
from typing import Any, Dict, Iterator, List, Mapping, Optional, Sequence, Set, Tuple, Type, Union

from ._converter import convert
from ._errors import ConversionError
from ._inputs import Inputs, PathLike

#: ``(inputs, output)`` or ``(inputs, output, options)``, the options those
#: of :func:`gifapi.convert` (they win over the ones given to
#: :func:`convert_many` for all jobs).
Job = Union[Tuple[Inputs, PathLike], Tuple[Inputs, PathLike, Mapping[str, Any]]]


class JobFailed(ConversionError):
    """One job of :func:`convert_many` failed; the others go on.

    ``index`` is the job's place in the list given, ``inputs`` and ``output``
    its own, ``reason`` what the conversion said."""

    def __init__(self, index: int, inputs: Inputs, output: str, reason: str) -> None:
        # The conversion's own messages name the output already.
        super().__init__(f"job {index}: {reason}" if repr(output) in reason else f"job {index} ({output!r}): {reason}")
        self.index = index
        self.inputs = inputs
        self.output = output
        self.reason = reason

    def __reduce__(self) -> Any:
        return (JobFailed, (self.index, self.inputs, self.output, self.reason))


def _run_job(
    inputs: Inputs, output: str, options: Dict[str, Any], stop: Optional[threading.Event] = None
) -> Tuple[bool, str]:
    """One conversion, where the executor runs it: ``(True, path)``, or
    ``(False, why)`` for a failure, as plain values every executor carries
    back. In this process's own pool, ``stop`` stops it at its next
    checkpoint."""
    if stop is not None:
        options = {**options, "progress": lambda stage, done, total: not stop.is_set()}
    try:
        return True, convert(inputs, output, **options)
    except (ConversionError, ValueError, TypeError, OSError, MemoryError) as error:
        return False, str(error) or type(error).__name__


class Batch(Iterator[Union[str, JobFailed]]):
    """The results of :func:`convert_many` as the jobs finish: each the
    output path of a job that succeeded, or the :class:`JobFailed` of one
    that did not (returned, not raised). :meth:`cancel` (or leaving a
    ``with`` block, or an exception while waiting, such as Ctrl-C) cancels
    every job that has not started; in the pool :func:`convert_many` makes
    itself the running ones stop too (and leave nothing), on an executor
    given to it they finish on their worker."""

    def __init__(
        self,
        futures: Dict["cf.Future[Tuple[bool, str]]", Tuple[int, Inputs, str]],
        own: Optional[cf.Executor],
        stop: threading.Event,
    ):
        self._futures = futures
        self._stop = stop
        self._pending: Set["cf.Future[Tuple[bool, str]]"] = set(futures)
        self._own = own
        self._done: Iterator["cf.Future[Tuple[bool, str]]"] = iter(())
        self._cancelled = False

    def __iter__(self) -> "Batch":
        return self

    def __next__(self) -> Union[str, JobFailed]:
        while True:
            for future in self._done:
                self._pending.discard(future)
                if future.cancelled():
                    continue
                return self._result(future)
            if self._cancelled or not self._pending:
                self._finish()
                raise StopIteration
            try:
                done, _ = cf.wait(self._pending, return_when=cf.FIRST_COMPLETED)
            except BaseException:
                self.cancel()
                raise
            # In the order given among those that finished together.
            self._done = iter(sorted(done, key=lambda f: self._futures[f][0]))

    def _result(self, future: "cf.Future[Tuple[bool, str]]") -> Union[str, JobFailed]:
        index, inputs, output = self._futures[future]
        try:
            ok, value = future.result()
        except Exception as error:  # the executor could not run it (a worker lost)
            ok, value = False, f"{type(error).__name__}: {error}"
        return value if ok else JobFailed(index, inputs, output, value)

    @property
    def not_finished(self) -> int:
        """Jobs whose result has not been taken yet."""
        return len(self._pending)

    def cancel(self) -> None:
        """Cancels every job that has not started; iteration then ends after
        the results already in hand."""
        self._cancelled = True
        for future in self._pending:
            future.cancel()
        if self._own is not None:
            self._stop.set()
        self._finish()

    def _finish(self) -> None:
        if self._own is not None:
            own, self._own = self._own, None
            own.shutdown(wait=True, cancel_futures=True)

    def __enter__(self) -> "Batch":
        return self

    def __exit__(
        self, kind: Optional[Type[BaseException]], error: Optional[BaseException], traceback: Optional[TracebackType]
    ) -> None:
        self.cancel()


def _checked(jobs: Sequence[Job], common: Mapping[str, Any]) -> List[Tuple[Inputs, str, Dict[str, Any]]]:
    if "progress" in common:
        raise TypeError("convert_many takes no progress function: its results come as the jobs finish")
    checked: List[Tuple[Inputs, str, Dict[str, Any]]] = []
    outputs: Dict[str, int] = {}
    for index, job in enumerate(jobs):
        if not isinstance(job, (tuple, list)) or len(job) not in (2, 3):
            raise ValueError(f"job {index} must be (inputs, output) or (inputs, output, options), not {job!r}")
        inputs, output = job[0], os.fsdecode(os.fspath(job[1]))
        options = {**common, **(dict(job[2]) if len(job) == 3 else {})}
        if "progress" in options:
            raise TypeError(f"job {index}: convert_many takes no progress function")
        # Two jobs writing one GIF would replace each other's.
        key = os.path.normcase(os.path.abspath(output))
        if key in outputs:
            raise ValueError(f"jobs {outputs[key]} and {index} both write {output!r}")
        outputs[key] = index
        if not isinstance(inputs, (str, os.PathLike)):
            inputs = [os.fsdecode(os.fspath(i)) for i in inputs]
        else:
            inputs = os.fsdecode(os.fspath(inputs))
        checked.append((inputs, output, options))
    return checked


def convert_many(jobs: Sequence[Job], executor: Optional[cf.Executor] = None, **options: Any) -> Batch:
    """Runs many conversions side by side and returns their results as they
    finish (a :class:`Batch`: each an output path, or a :class:`JobFailed`
    that says which job failed and why; one failure does not stop the
    others).

    ``jobs``: ``(inputs, output)`` or ``(inputs, output, options)``, with the
    inputs and options of :func:`gifapi.convert`; ``options`` given here
    apply to every job. Two jobs with one output are refused before any
    runs.

    ``executor``: any :class:`concurrent.futures.Executor`: a thread or
    process pool, or a Dask ``distributed`` client's ``get_executor()`` for a
    cluster; its workers need only this package and the library. Without
    one, a thread pool with a job a processor runs them, the processors left
    over going to each job's threads (unless ``threads`` is given). Every
    GIF has the bytes of the same conversion run alone.
    """
    checked = _checked(jobs, options)
    own: Optional[cf.Executor] = None
    stop = threading.Event()
    if executor is None:
        processors = os.cpu_count() or 1
        workers = max(1, min(processors, len(checked)))
        for _, _, job_options in checked:
            job_options.setdefault("threads", max(1, processors // workers))
        executor = own = cf.ThreadPoolExecutor(max_workers=workers, thread_name_prefix="gifapi-batch")
    futures: Dict["cf.Future[Tuple[bool, str]]", Tuple[int, Inputs, str]] = {}
    try:
        for index, (inputs, output, job_options) in enumerate(checked):
            extra = (stop,) if own is not None else ()
            futures[executor.submit(_run_job, inputs, output, job_options, *extra)] = (index, inputs, output)
    except BaseException:
        Batch(futures, own, stop).cancel()
        raise
    return Batch(futures, own, stop)
