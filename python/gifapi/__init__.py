"""gifapi: one video, or a sequence of still images, into one animated GIF.

A thin layer over the libgifapi shared library (loaded with ctypes at first
use; see :func:`load_library` for where it is looked for). The filter names,
defaults and the folder rule are gifconv's own::

    import gifapi
    gifapi.convert("clip.mp4", "clip.gif", width=320, fps=15)
    gifapi.convert("frames/", "frames.gif", fps=4)  # natural order: frame2 before frame10

:func:`convert` does one conversion in one call; :class:`Converter` keeps a
handle for hosts that poll progress or cancel from another thread;
:func:`convert_many` runs many side by side on any concurrent.futures
executor (a Dask cluster's too).

The package sets the library's options per handle (threads, trace) and
raises the library's own reason when a conversion fails. The video trace
lines stay off the host's stdout unless GIFAPI_TRACE is set
(GIFAPI_TRACE=1 lets them through).
"""

from ._batch import Batch, Job, JobFailed, convert_many
from ._converter import Converted, Converter, Progress, ProgressFunction, Skipped, convert
from ._errors import ConversionError, ConversionRefused, ConversionStopped, LargeOutputWarning, SkippedInputWarning
from ._library import LibraryNotFoundError
from ._library import load as load_library
from ._options import (
    DEFAULT_FILTER,
    DEFAULT_FPS,
    DEFAULT_LOOP,
    DEFAULT_WIDTH,
    FILTER_DESCRIPTIONS,
    FILTERS,
    IMAGE_EXTENSIONS,
    VIDEO_EXTENSIONS,
)

__all__ = [
    "Batch",
    "ConversionError",
    "ConversionRefused",
    "ConversionStopped",
    "Converted",
    "Converter",
    "DEFAULT_FILTER",
    "DEFAULT_FPS",
    "DEFAULT_LOOP",
    "DEFAULT_WIDTH",
    "FILTERS",
    "FILTER_DESCRIPTIONS",
    "IMAGE_EXTENSIONS",
    "Job",
    "JobFailed",
    "LargeOutputWarning",
    "LibraryNotFoundError",
    "Progress",
    "ProgressFunction",
    "Skipped",
    "SkippedInputWarning",
    "VIDEO_EXTENSIONS",
    "convert",
    "convert_many",
    "load_library",
]

__version__ = "1.0.0"
