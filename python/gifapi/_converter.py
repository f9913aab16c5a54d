"""The converter handle, and one-call conversion."""

from __future__ import annotations

import os
import secrets
import signal
import stat
import threading
import warnings
from types import FrameType, TracebackType
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Tuple, Type, Union

from . import _library
from . import _delays
from . import _edits
from . import _output_size
from . import _size
from ._edits import Crop, Time
from ._errors import ConversionError, ConversionRefused, ConversionStopped, LargeOutputWarning, SkippedInputWarning
from ._inputs import Inputs, LibraryNames, PathLike, check_kinds, expand, is_video
from ._options import (
    DEFAULT_FILTER,
    DEFAULT_FPS,
    DEFAULT_LOOP,
    DEFAULT_SPEED,
    DEFAULT_WIDTH,
    LIMITS,
    checked_int,
    filter_mode,
)

#: GIFAPIX_ERROR_INVALID_ARGUMENT: a value the input refuses.
_INVALID_ARGUMENT = 1

#: progress(stage, done, total): stage 0 reads the inputs, stage 1 writes the
#: GIF; ``done`` of ``total`` units of the stage. Returning False stops.
ProgressFunction = Callable[[int, int, int], Optional[bool]]


class Progress(NamedTuple):
    """A conversion's progress as its last checkpoint left it."""

    stage: int  #: 0 reading the inputs, 1 writing the GIF
    stages: int  #: 2 while a conversion runs (1 before the first)
    done: int  #: units of work done in the stage
    total: int  #: units of work in the stage


class Skipped(NamedTuple):
    """A still image the last conversion left out of the GIF."""

    path: str  #: the input as it was added
    reason: str  #: why it could not be read


class Converted(str):
    """The path of the GIF written (a ``str``), with :attr:`skipped`: the
    still images left out of it because they could not be read."""

    skipped: List[Skipped]

    def __new__(cls, path: str, skipped: List[Skipped]) -> "Converted":
        made = super().__new__(cls, path)
        made.skipped = list(skipped)
        return made

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (Converted, (str(self), self.skipped))


class _PartialOutput:
    """An empty file of this process's own beside ``target`` that the library
    writes the GIF to before it takes the target's place (so a failure never
    touches it). It stays open: the library is given its descriptor's name
    where the system has one, so that someone who may write in the folder
    cannot put another file under its name, and its mode is set through it."""

    def __init__(self, target: str) -> None:
        folder = os.path.dirname(target) or "."
        for _ in range(100):
            candidate = os.path.join(folder, f".{secrets.token_hex(6)}.gifapi-partial")
            try:
                flags = os.O_RDWR | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0) | getattr(os, "O_CLOEXEC", 0)
                self.fd = os.open(candidate, flags, 0o600)
            except FileExistsError:
                continue
            except OSError as error:
                raise ConversionError(f"cannot write to folder {folder!r}: {error.strerror}") from error
            self.path = candidate
            return
        raise ConversionError(f"cannot make a temporary file in folder {folder!r}")

    def library_path(self) -> str:
        own = f"/proc/self/fd/{self.fd}"
        try:
            if os.path.samestat(os.stat(own), os.fstat(self.fd)):
                return own
        except OSError:
            pass
        return self.path

    def still_ours(self) -> bool:
        try:
            return os.path.samestat(os.lstat(self.path), os.fstat(self.fd))
        except OSError:
            return False

    def commit(self, target: str, output: str) -> None:
        """Gives it the mode of the file it replaces (a new file's usual one
        when there is none) and moves it into place."""
        try:
            existing = os.stat(target)
            mode = existing.st_mode & 0o7777 if stat.S_ISREG(existing.st_mode) else None
        except OSError:
            mode = None
        if mode is None:
            mask = os.umask(0)
            os.umask(mask)
            mode = 0o666 & ~mask
        try:
            if hasattr(os, "fchmod"):
                os.fchmod(self.fd, mode)
            else:
                os.chmod(self.path, mode)
        except OSError:
            pass
        if not self.still_ours():
            raise ConversionError(
                f"cannot write {output!r}: the temporary file {self.path!r} was replaced by someone else"
            )
        os.replace(self.path, target)

    def discard(self) -> None:
        # Only the file made here: a name someone else took over is theirs.
        if self.still_ours():
            try:
                os.remove(self.path)
            except FileNotFoundError:
                pass

    def close(self) -> None:
        os.close(self.fd)


def _may_follow(link: str) -> bool:
    """The kernel's protected-links rule: in a sticky folder others may write,
    a link is followed only when it is the user's own or the folder owner's."""
    if not hasattr(os, "geteuid"):
        return True
    try:
        link_stat = os.lstat(link)
        folder_stat = os.stat(os.path.dirname(link) or ".")
    except OSError:
        return True
    shared = bool(folder_stat.st_mode & stat.S_ISVTX) and bool(folder_stat.st_mode & stat.S_IWOTH)
    return not shared or link_stat.st_uid in (os.geteuid(), folder_stat.st_uid)


def _target_of(output: str) -> str:
    """Where the GIF goes: through a symbolic link to the file it names,
    unless another user planted the link in a shared folder."""
    path = output
    for _ in range(40):
        if not os.path.islink(path):
            break
        if not _may_follow(path):
            raise ConversionError(
                f"output {output!r}: the link {path!r} is another user's in a shared folder; it is not followed"
            )
        path = os.path.join(os.path.dirname(path), os.readlink(path))
    return os.path.realpath(output) if os.path.islink(output) else output


class Converter:
    """One converter handle of the library: its options, its inputs and one
    conversion at a time.

    Inputs accumulate over the handle's life, as the library keeps them.
    While :meth:`convert` runs, another thread may read :attr:`progress` and
    call :meth:`cancel`. Use it as a context manager (or call :meth:`close`)
    to release the handle and what its last conversion holds.
    """

    def __init__(
        self,
        *,
        fps: Optional[int] = None,
        width: Optional[int] = None,
        keep_size: bool = False,
        keep_frames: bool = False,
        blend: bool = False,
        filter: Union[str, int] = DEFAULT_FILTER,
        float_weights: bool = False,
        loop: int = DEFAULT_LOOP,
        threads: Optional[int] = None,
        height: Optional[int] = None,
        start: Optional[Time] = None,
        end: Optional[Time] = None,
        duration: Optional[Time] = None,
        crop: Optional[Crop] = None,
        speed: float = 1.0,
        reverse: bool = False,
        bounce: bool = False,
        optimize: bool = False,
        lossy: int = 0,
        colors: int = 256,
        max_size: Optional[Union[int, str]] = None,
        delay: Optional[Union[int, float, str]] = None,
    ) -> None:
        self._lib = _library.load()
        self._handle: Optional[int] = self._lib.GIFAPI_CreateConverter()
        if not self._handle:
            raise MemoryError("the library could not create a converter")
        self._inputs: List[str] = []
        self._first_name = ""  # the name the library was given for the first input
        self._skipped: List[Skipped] = []
        self._names = LibraryNames()
        self._running = threading.Lock()
        self._cancel = threading.Event()
        self._filter: Union[str, int] = DEFAULT_FILTER
        self._float_weights = False
        self._delay: Optional[int] = None
        self.fps = fps
        self._auto_width: Optional[int] = None  # the default width for the inputs
        self._width: Optional[int] = None
        self._height: Optional[int] = None
        self.width = width
        self.height = height
        self._start: Optional[Time] = None
        self._end: Optional[Time] = None
        self._duration: Optional[Time] = None
        self.start = start
        self.end = end
        self.duration = duration
        self.crop = crop
        self.speed = speed
        self.reverse = reverse
        self.bounce = bounce
        self.keep_size = keep_size
        self.keep_frames = keep_frames
        self.blend = blend
        self.set_filter(filter, float_weights)
        self.loop = loop
        self.threads = threads
        self.optimize = optimize
        self.lossy = lossy
        self.colors = colors
        self.max_size = max_size
        self.delay = delay
        self._chosen: Optional[str] = None

    # Options -------------------------------------------------------------

    @property
    def fps(self) -> int:
        """Output frame rate (None: 20); still images all get the delay
        1/fps s."""
        return self._fps

    @fps.setter
    def fps(self, value: Optional[int]) -> None:
        self._changeable()
        self._fps_given = value is not None
        self._fps = DEFAULT_FPS if value is None else checked_int("fps", value, "fps")
        self._set_fps()

    def _set_fps(self) -> None:
        self._lib.GIFAPI_SetFPS(self._changeable(), _delays.DELAY_FPS if self._delay else self._fps)

    @property
    def delay(self) -> Optional[float]:
        """Still images: the seconds each is shown, 0.01..655.35 in
        hundredths (instead of fps); None: 1/fps s."""
        return None if self._delay is None else self._delay / 100

    @delay.setter
    def delay(self, value: Optional[Union[int, float, str]]) -> None:
        self._changeable()
        self._delay = None if value is None else _delays.delay_hundredths(value, *LIMITS["delay_cs"])
        self._set_fps()

    @property
    def width(self) -> Optional[int]:
        """Output width in pixels; the height follows the input's aspect.
        None: 540 or the input's own width, whichever is smaller (a picture
        is never enlarged unless asked; for still images the largest width
        up to 540 at which none is), or following the height when only a
        height is set."""
        return self._width

    @width.setter
    def width(self, value: Optional[int]) -> None:
        self._changeable()
        self._width = None if value is None else checked_int("width", value, "width")
        self._set_size()

    @property
    def height(self) -> Optional[int]:
        """Output height in pixels; with a width the picture fits inside
        width x height, aspect kept. None: it follows the width."""
        return self._height

    @height.setter
    def height(self, value: Optional[int]) -> None:
        self._changeable()
        self._height = None if value is None else checked_int("height", value, "height")
        self._set_size()
        self._option(_edits.HEIGHT, self._height or 0)

    def _width_set(self) -> int:
        if self._width is not None:
            return self._width
        return 0 if self._height else self._auto_width or DEFAULT_WIDTH

    def _set_size(self) -> None:
        self._lib.GIFAPI_SetWidth(self._changeable(), self._width_set())

    @property
    def start(self) -> Optional[Time]:
        """Video: where the GIF begins, seconds or "[hh:]mm:ss[.ms]"; only
        that part of the video is read."""
        return self._start

    @start.setter
    def start(self, value: Optional[Time]) -> None:
        self._changeable()
        self._option(_edits.START_MS, 0 if value is None else _edits.time_ms("start", value))
        self._start = value

    @property
    def end(self) -> Optional[Time]:
        """Video: where the GIF ends (the same forms as start)."""
        return self._end

    @end.setter
    def end(self, value: Optional[Time]) -> None:
        self._changeable()
        self._option(_edits.END_MS, 0 if value is None else _edits.time_ms("end", value, positive=True))
        self._end = value

    @property
    def duration(self) -> Optional[Time]:
        """Video: the GIF's span from the start, instead of an end."""
        return self._duration

    @duration.setter
    def duration(self, value: Optional[Time]) -> None:
        self._changeable()
        self._option(_edits.DURATION_MS, 0 if value is None else _edits.time_ms("duration", value, positive=True))
        self._duration = value

    @property
    def crop(self) -> Optional[Tuple[int, int, int, int]]:
        """(width, height, x, y) kept of the picture as it is shown (after a
        rotation), before scaling; "W:H:X:Y" is taken too."""
        return self._crop

    @crop.setter
    def crop(self, value: Optional[Crop]) -> None:
        self._changeable()
        rect = None if value is None else _edits.crop_rect(value)
        width, height, x, y = rect or (0, 0, 0, 0)
        for option, number in ((_edits.CROP_X, x), (_edits.CROP_Y, y), (_edits.CROP_WIDTH, width),
                               (_edits.CROP_HEIGHT, height)):
            self._option(option, number)
        self._crop = rect

    @property
    def speed(self) -> float:
        """The GIF plays this many times as fast, 0.25..4; a video is sampled
        over its own time at the output rate."""
        return self._speed / DEFAULT_SPEED

    @speed.setter
    def speed(self, value: float) -> None:
        self._changeable()
        self._speed = _edits.speed_thousandths(value)
        self._option(_edits.SPEED, self._speed)

    @property
    def reverse(self) -> bool:
        """Play backwards."""
        return self._reverse

    @reverse.setter
    def reverse(self, value: bool) -> None:
        self._changeable()
        self._reverse = bool(value)
        self._option(_edits.REVERSE, int(self._reverse))

    @property
    def bounce(self) -> bool:
        """Play forwards, then backwards (the turning frames shown once)."""
        return self._bounce

    @bounce.setter
    def bounce(self, value: bool) -> None:
        self._changeable()
        self._bounce = bool(value)
        self._option(_edits.BOUNCE, int(self._bounce))

    @property
    def optimize(self) -> bool:
        """A smaller GIF whose every frame shows exactly the same pixels."""
        return self._optimize

    @optimize.setter
    def optimize(self, value: bool) -> None:
        self._optimize = bool(value)
        self._option(_size.OPTIMIZE, int(self._optimize))

    @property
    def lossy(self) -> int:
        """Lossy LZW level 0 (off)..200: colours may move up to level / 2
        (R, G, B distance) where that codes shorter; implies optimize."""
        return self._lossy

    @lossy.setter
    def lossy(self, value: int) -> None:
        self._lossy = checked_int("lossy", value, "lossy")
        self._option(_size.LOSSY, self._lossy)

    @property
    def colors(self) -> int:
        """Colour table entries counting the transparent one, 2..256."""
        return self._colors

    @colors.setter
    def colors(self, value: int) -> None:
        self._colors = checked_int("colors", value, "colors")
        self._option(_size.COLORS, self._colors)

    @property
    def max_size(self) -> Optional[int]:
        """A size budget in bytes (given as bytes or "8M", "500k"; k = 1000),
        or None. :meth:`convert` then keeps the best GIF that fits: optimized,
        then the library's lossy ladder (20, 40, 70, 100, 140, 200, all
        written at once), then 128 and 64 colours (while the smallest GIF is
        within 1.5 times the budget), then smaller widths; :attr:`chosen`
        says what it kept. When nothing fits it raises ConversionError."""
        return self._max_size

    @max_size.setter
    def max_size(self, value: Optional[Union[int, str]]) -> None:
        self._max_size = None if value is None else _size.parse_size(value)

    @property
    def chosen(self) -> Optional[str]:
        """What the last conversion with a size budget kept, or None."""
        return self._chosen

    def _option(self, option: int, value: int) -> None:
        if self._lib.GIFAPIX_SetOption(self._changeable(), option, value) != 1:
            raise ValueError(f"the library refused option {option} = {value}")

    def _check_edits(self) -> None:
        """What the library would refuse without reading the inputs."""
        if self._end is not None and self._duration is not None:
            raise ValueError("end and duration cannot both be given")
        start = 0 if self._start is None else _edits.time_ms("start", self._start)
        if self._end is not None and _edits.time_ms("end", self._end) <= start:
            raise ValueError("end must lie after start")
        if not is_video(self._inputs[0]) and (self._start, self._end, self._duration) != (None, None, None):
            raise ValueError("start, end and duration apply to a video, not to still images")

    @property
    def loop(self) -> int:
        """GIF loop count: 0 repeats forever, N repeats N times after the first play."""
        return self._loop

    @loop.setter
    def loop(self, value: int) -> None:
        self._changeable()
        self._loop = checked_int("loop", value, "loop")
        self._lib.GIFAPI_SetLoop(self._changeable(), value)

    @property
    def keep_size(self) -> bool:
        """Keep the input's own size (no scaling)."""
        return self._keep_size

    @keep_size.setter
    def keep_size(self, value: bool) -> None:
        self._changeable()
        self._keep_size = bool(value)
        self._lib.GIFAPI_SetInputWidth(self._changeable(), int(self._keep_size))

    @property
    def keep_frames(self) -> bool:
        """Video: keep every source frame with its own duration."""
        return self._keep_frames

    @keep_frames.setter
    def keep_frames(self, value: bool) -> None:
        self._changeable()
        self._keep_frames = bool(value)
        self._lib.GIFAPI_SetInputFPS(self._changeable(), int(self._keep_frames))

    @property
    def blend(self) -> bool:
        """Video: average the source frames that fall into one output frame."""
        return self._blend

    @blend.setter
    def blend(self, value: bool) -> None:
        self._changeable()
        self._blend = bool(value)
        self._lib.GIFAPI_SetFrameBlend(self._changeable(), int(self._blend))

    @property
    def filter(self) -> Union[str, int]:
        """Resampling filter: a name of :data:`gifapi.FILTERS` or a mode 0..17."""
        return self._filter

    @filter.setter
    def filter(self, value: Union[str, int]) -> None:
        self._changeable()
        self.set_filter(value, self._float_weights)

    @property
    def float_weights(self) -> bool:
        """With a filter name: float weights instead of 16-bit fixed point."""
        return self._float_weights

    @float_weights.setter
    def float_weights(self, value: bool) -> None:
        self._changeable()
        self.set_filter(self._filter, value)

    def set_filter(self, filter: Union[str, int], float_weights: bool = False) -> None:
        """Sets the filter and its weight form together."""
        self._changeable()
        mode = filter_mode(filter, bool(float_weights))
        self._lib.GIFAPI_SetScaleFilter(self._changeable(), mode)
        self._filter, self._float_weights = filter, bool(float_weights)

    @property
    def threads(self) -> Optional[int]:
        """Threads a conversion may use, 1..256; None: one per processor, as
        gifconv uses. The GIF is the same for every count."""
        return self._threads

    @threads.setter
    def threads(self, value: Optional[int]) -> None:
        if value is not None and (
            isinstance(value, bool) or not isinstance(value, int) or not 1 <= value <= _library.MAX_THREADS
        ):
            raise ValueError(f"threads must be None or a whole number from 1 to {_library.MAX_THREADS}, not {value!r}")
        every = min(os.cpu_count() or 1, _library.MAX_THREADS)
        self._lib.GIFAPIX_SetOption(self._live(), _library.OPTION_THREADS, every if value is None else value)
        self._threads = value

    # Inputs --------------------------------------------------------------

    def add_inputs(self, inputs: Inputs) -> None:
        """Adds a file, a folder (its still images in natural order, as
        gifconv takes them) or a list of them."""
        files = expand(inputs)
        handle = self._changeable()
        for path in files:
            # Only the first input's name picks the conversion.
            name = self._names.name_for(path) if not self._inputs else path
            self._lib.GIFAPI_AddInputFile(handle, _library.encode_path(name))
            if not self._inputs:
                self._first_name = name
            self._inputs.append(path)

    @property
    def inputs(self) -> List[str]:
        """Every input file added so far, in order."""
        return list(self._inputs)

    @property
    def skipped(self) -> List[Skipped]:
        """The still images the last conversion left out because they could
        not be read, in input order, each with the library's reason."""
        return list(self._skipped)

    # Converting ----------------------------------------------------------

    @property
    def progress(self) -> Progress:
        """The last checkpoint's progress; safe to read from any thread."""
        handle = self._live()
        return Progress(
            self._lib.GIFAPI_GetStep(handle),
            self._lib.GIFAPI_GetTotalStep(handle),
            self._lib.GIFAPI_GetProgress(handle),
            self._lib.GIFAPI_GetTotal(handle),
        )

    def cancel(self) -> None:
        """Stops the running conversion (or the next, when none runs) at its
        next checkpoint; it then raises :class:`ConversionStopped`."""
        self._cancel.set()

    def convert(self, output: PathLike, progress: Optional[ProgressFunction] = None) -> Converted:
        """Converts the inputs into the GIF ``output`` and returns its path.

        The GIF is written beside ``output`` and takes its place only when
        the conversion succeeds: a failure or a stop leaves no file behind and
        an existing ``output`` as it was. Ctrl-C (in the main thread) stops the
        conversion the same way and raises KeyboardInterrupt.
        """
        handle = self._live()
        self._check_options()
        if not self._running.acquire(blocking=False):
            raise RuntimeError("this converter is already converting")
        try:
            self._settle_size(handle)
            if self._max_size is None:
                done = self._convert(handle, os.fsdecode(os.fspath(output)), progress)
            else:
                done = self._convert_within(handle, os.fsdecode(os.fspath(output)), progress, self._max_size)
        finally:
            self._cancel.clear()
            self._running.release()
        if self._skipped:
            count = len(self._inputs)
            said = "".join(f"\n  {s.path}: {s.reason}" for s in self._skipped)
            warnings.warn(
                SkippedInputWarning(
                    f"{len(self._skipped)} of {count} image{'s' if count != 1 else ''} could not be read and "
                    f"{'is' if len(self._skipped) == 1 else 'are'} not in the GIF:{said}"
                ),
                stacklevel=2,
            )
        return Converted(done, self._skipped)

    def _check_options(self) -> None:
        """Options that contradict each other are refused, ones that do
        nothing together are warned of, as gifconv does."""
        if self._keep_size and (self._width is not None or self._height is not None):
            raise ValueError(
                "keep_size and width or height cannot both be given: one keeps the input's size, the other sets it"
            )
        if self._keep_frames and self._fps_given:
            raise ValueError(
                "keep_frames and fps cannot both be given: "
                "one keeps the video's own frames and times, the other sets a rate"
            )
        if self._delay and (self._fps_given or self._speed != DEFAULT_SPEED):
            raise ValueError("delay and fps or speed cannot both be given: each sets how long an image is shown")
        if self._keep_frames and self._blend:
            warnings.warn("blend has no effect with keep_frames (every frame is kept, none is averaged)", stacklevel=3)
        if not self._inputs:
            return
        video = is_video(self._inputs[0])
        if video and self._delay:
            raise ValueError(
                "delay applies to still images; a video's frames keep their own times (fps, speed change them)"
            )
        if not video and (self._keep_frames or self._blend):
            warnings.warn("keep_frames and blend apply to a video and have no effect on still images", stacklevel=3)

    def _settle_size(self, handle: int) -> None:
        """The default width for these inputs, and the warning before a huge
        frame."""
        video = bool(self._inputs) and is_video(self._inputs[0])
        default = self._width is None and self._height is None and not self._keep_size
        self._auto_width = _output_size.default_width(self._inputs, video, self._crop) if default else None
        self._lib.GIFAPI_SetWidth(handle, self._width_set())
        if not (self._keep_size or self._height or self._crop):
            refused = _output_size.too_small(self._inputs, video, self._width_set())
            if refused:
                raise ConversionRefused(refused, _INVALID_ARGUMENT)
        said = _output_size.large_output_warning(
            self._inputs, video, self._crop, self._keep_size, self._width_set() or None, self._height
        )
        if said:
            warnings.warn(LargeOutputWarning(said), stacklevel=4)

    def _convert_within(
        self, handle: int, output: str, progress: Optional[ProgressFunction], limit: int
    ) -> str:
        """The tries of the size budget, in the order :attr:`max_size` says."""
        self._chosen = None
        base_width = self._width or (None if self._keep_size else self._auto_width or DEFAULT_WIDTH)
        try:
            result, self._chosen = _size.convert_within(
                self._lib, handle, lambda: self._convert(handle, output, progress), base_width, limit
            )
            return result
        finally:
            # The handle's own width again.
            self._lib.GIFAPI_SetWidth(handle, self._width_set())

    def _convert(self, handle: int, output: str, progress: Optional[ProgressFunction]) -> str:
        if not self._inputs:
            raise ConversionError("no input given")
        first = self._inputs[0]
        check_kinds(self._inputs)
        self._check_edits()
        target = _target_of(output)
        if os.path.isdir(target):
            raise ConversionError(f"output {output!r} is a folder")
        folder = os.path.dirname(target) or "."
        if not os.path.isdir(folder):
            raise ConversionError(f"output folder {folder!r} does not exist")
        if os.path.exists(target) and any(_same_file(target, i) for i in self._inputs):
            raise ConversionError(f"output {output!r} is one of the inputs")

        stop: List[str] = []
        raised: List[BaseException] = []
        interrupted = threading.Event()
        # Trace lines only when the user asked for them: GIFAPI_TRACE, when
        # set, is the library's to read.
        trace_unset = os.environ.get("GIFAPI_TRACE") is None
        self._lib.GIFAPIX_SetOption(handle, _library.OPTION_TRACE, 0 if trace_unset else -1)
        self._skipped = []

        def on_progress(step: int, total_step: int, done: int, total: int) -> int:
            try:
                if interrupted.is_set():
                    return 0
                if self._cancel.is_set():
                    stop.append("stopped by cancel()")
                    return 0
                if progress is not None:
                    answer = progress(step, done, total)
                    if answer is not None and not answer:
                        stop.append("stopped by the progress function")
                        return 0
                return 1
            except BaseException as error:  # re-raised once the library has cleaned up
                raised.append(error)
                return 0

        callback = _library.ProgressCallback(on_progress)
        partial = _PartialOutput(target)
        succeeded = False
        try:
            with _SigintStops(interrupted):
                self._lib.GIFAPI_SetCallback(handle, callback)
                try:
                    result = self._lib.GIFAPI_StartConvert(handle, _library.encode_path(partial.library_path()))
                finally:
                    self._lib.GIFAPI_SetCallback(handle, _library.ProgressCallback())  # none
            self._skipped = self._read_skipped(handle)
            if raised:
                raise raised[0]
            if interrupted.is_set():
                raise KeyboardInterrupt
            if stop:
                raise ConversionStopped(f"converting {first!r}: {stop[0]}; nothing was written")
            if result != 1 and self._lib.GIFAPIX_GetErrorCode(handle) == _INVALID_ARGUMENT:
                reason = self._user_text(_library.text(self._lib.GIFAPIX_GetErrorMessage(handle)))
                raise ConversionRefused(f"converting {first!r}: {reason}", _INVALID_ARGUMENT)
            if result != 1:
                code = self._lib.GIFAPIX_GetErrorCode(handle)
                reason = self._reason(_library.text(self._lib.GIFAPIX_GetErrorMessage(handle)), code)
                # The GIF is written under another name until it is complete.
                reason = reason.replace(partial.library_path(), output).replace(partial.path, output)
                raise ConversionError(f"converting {first!r} to {output!r} failed: {reason}", code)
            if self._delay:
                _delays.multiply_delays(partial.library_path(), self._delay)
            partial.commit(target, output)
            succeeded = True
            return output
        finally:
            if not succeeded:
                partial.discard()
            partial.close()

    def _user_text(self, text: str) -> str:
        """The library's text with the name it was given for the first input
        written as the user's."""
        if self._inputs and self._first_name != self._inputs[0]:
            text = text.replace(self._first_name, self._inputs[0])
        return text

    def _about(self, text: str, index: int) -> Optional[str]:
        """What ``text`` ("path: reason") says of input ``index``, or None."""
        name = self._first_name if index == 0 else self._inputs[index]
        head = f"{name}: "
        return text[len(head) :] if text.startswith(head) else None

    def _reason(self, message: str, code: int) -> str:
        if code == _library.ERROR_INPUT_UNREADABLE:
            kind = "video" if is_video(self._inputs[0]) else "image"
            for index, path in enumerate(self._inputs):
                about = self._about(message, index)
                if about is not None:
                    named = "" if index == 0 else f" {path!r}"
                    return f"the {kind}{named} could not be read: {about}"
        return self._user_text(message) or "the library gave no reason"

    def _read_skipped(self, handle: int) -> List[Skipped]:
        skipped: List[Skipped] = []
        for i in range(self._lib.GIFAPIX_GetSkippedCount(handle)):
            index = self._lib.GIFAPIX_GetSkippedInput(handle, i)
            if not 0 <= index < len(self._inputs):
                continue
            why = _library.text(self._lib.GIFAPIX_GetSkipped(handle, i))
            about = self._about(why, index)
            skipped.append(Skipped(self._inputs[index], about if about is not None else self._user_text(why)))
        return skipped

    # Lifetime ------------------------------------------------------------

    def close(self) -> None:
        """Releases the handle (and what its last conversion holds)."""
        handle, self._handle = self._handle, None
        if handle:
            self._lib.GIFAPI_DeleteConverter(handle)
            self._names.close()

    def __enter__(self) -> "Converter":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        error: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            self.close()

    def _live(self) -> int:
        if not self._handle:
            raise ValueError("the converter is closed")
        return self._handle

    def _changeable(self) -> int:
        """The handle, for a change the library refuses while it converts."""
        handle = self._live()
        if self._running.locked():
            raise RuntimeError("this converter is converting; its options and inputs stay as they are until it is done")
        return handle


class _SigintStops:
    """In the main thread, Ctrl-C sets ``flag`` (the conversion then stops at
    its next checkpoint) instead of raising inside the library's callback."""

    def __init__(self, flag: threading.Event) -> None:
        self._flag = flag
        self._previous: Any = None
        self._active = False

    def _handler(self, signum: int, frame: Optional[FrameType]) -> None:
        self._flag.set()

    def __enter__(self) -> None:
        # A handler of the program's own stays: it runs inside the callback,
        # and what it raises stops the conversion and is raised again after.
        in_main = threading.current_thread() is threading.main_thread()
        if in_main and signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            self._previous = signal.signal(signal.SIGINT, self._handler)
            self._active = True

    def __exit__(self, *_: Any) -> None:
        if self._active:
            signal.signal(signal.SIGINT, self._previous)


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False




def convert(
    inputs: Inputs,
    output: PathLike,
    *,
    fps: Optional[int] = None,
    width: Optional[int] = None,
    keep_size: bool = False,
    keep_frames: bool = False,
    blend: bool = False,
    filter: Union[str, int] = DEFAULT_FILTER,
    float_weights: bool = False,
    loop: int = DEFAULT_LOOP,
    threads: Optional[int] = None,
    height: Optional[int] = None,
    start: Optional[Time] = None,
    end: Optional[Time] = None,
    duration: Optional[Time] = None,
    crop: Optional[Crop] = None,
    speed: float = 1.0,
    reverse: bool = False,
    bounce: bool = False,
    optimize: bool = False,
    lossy: int = 0,
    colors: int = 256,
    max_size: Optional[Union[int, str]] = None,
    delay: Optional[Union[int, float, str]] = None,
    progress: Optional[ProgressFunction] = None,
) -> Converted:
    """Converts one video, or a sequence of still images, into one animated GIF.

    ``inputs`` is a path, a folder (its still images in natural order, as
    gifconv takes them) or a list of paths; the first input's extension picks
    the conversion (.mp4, .wmv: that video; .png, .jpg, .tiff, .bmp, and on
    Linux .heic, .heif: one frame per image), matched exactly. ``progress(stage, done, total)`` is called
    before each unit of work (stage 0 reads, stage 1 writes); returning False
    stops the conversion, which then raises :class:`ConversionStopped`.
    ``threads`` (1..256; None: one per processor) is the thread count of this
    conversion; the output is the same for every count. ``width`` None is 540
    or the input's own width, whichever is smaller (never enlarged unless
    asked); ``delay`` is the seconds each still image is shown (0.01..655.35,
    instead of ``fps``). Options that contradict each other raise
    ``ValueError`` as gifconv refuses them; images left out raise a
    :class:`SkippedInputWarning`, a frame above 16 megapixels a
    :class:`LargeOutputWarning` before the work starts.

    The edits: ``height`` (with ``width``, a box the picture fits in),
    ``start`` and ``end`` or ``duration`` of a video (seconds, or
    "[hh:]mm:ss[.ms]"; only that part is read), ``crop`` (width, height, x,
    y of the picture as shown), ``speed`` (0.25..4), ``reverse`` and
    ``bounce``.

    The size options: ``optimize`` (every frame the same, fewer bytes),
    ``lossy`` (0..200), ``colors`` (2..256 table entries) and ``max_size``
    (bytes, or "8M", "500k": the best GIF that fits, in the order
    :attr:`Converter.max_size` gives; :attr:`Converter.chosen` says what was
    kept).

    Returns the output path, a :class:`Converted` (a ``str``) whose
    ``skipped`` lists the images left out. Raises :class:`ConversionError` saying what
    failed, ``ValueError`` for an option out of range (a
    :class:`ConversionRefused` for one only the input refuses: a crop outside
    the picture, a start past the end), and KeyboardInterrupt
    after Ctrl-C has stopped the conversion. A failure or a stop leaves no
    file behind (and an existing ``output`` as it was).
    """
    with Converter(
        fps=fps,
        width=width,
        keep_size=keep_size,
        keep_frames=keep_frames,
        blend=blend,
        filter=filter,
        float_weights=float_weights,
        loop=loop,
        threads=threads,
        height=height,
        start=start,
        end=end,
        duration=duration,
        crop=crop,
        speed=speed,
        reverse=reverse,
        bounce=bounce,
        optimize=optimize,
        lossy=lossy,
        colors=colors,
        max_size=max_size,
        delay=delay,
    ) as converter:
        converter.add_inputs(inputs)
        return converter.convert(output, progress)
