"""The size options of gifapi_ext.h, and the size budget's order of tries."""

from __future__ import annotations

import math
import re
from typing import Any, Callable, Optional, Tuple, Union

from ._errors import ConversionError

OPTIMIZE = 3
LOSSY = 4
COLORS = 5
MAX_KIB = 6
LOSSY_KEPT = 7
SIZE_KIB = 8
MIN_COLORS = 9
COLORS_KEPT = 10
ERROR_OVER_SIZE_LIMIT = 12
MAX_KIB_LIMIT = 2097151

#: The fewest colours the library steps down to after its lossy ladder
#: (128, then 64); then smaller widths.
FEWEST_COLORS = 64
SMALLEST_WIDTH = 16

_SIZE = re.compile(r"([0-9]+)([kKmM]?)")


def parse_size(size: Union[int, str]) -> int:
    """Bytes of a size: a whole number of bytes, or "8M", "500k" (k = 1000,
    M = 1000000), at least 1024 bytes."""
    if isinstance(size, bool):
        raise TypeError(f"max_size must be bytes or a size such as '8M', not {size!r}")
    if isinstance(size, int):
        number = size
    elif isinstance(size, str) and _SIZE.fullmatch(size):
        match = _SIZE.fullmatch(size)
        assert match is not None
        number = int(match.group(1)) * {"": 1, "k": 1000, "K": 1000, "m": 1000000, "M": 1000000}[match.group(2)]
    else:
        raise ValueError(f"max_size must be bytes or a size such as '8M' or '500k', not {size!r}")
    if not 1024 <= number <= MAX_KIB_LIMIT * 1024:
        raise ValueError(f"max_size must be from 1024 bytes to {MAX_KIB_LIMIT} KiB, not {number}")
    return number


def describe(colors: int, width: Optional[int], lossy: int) -> str:
    text = f"lossy {lossy}" if lossy > 0 else "lossless (optimize)"
    if colors < 256:
        text += f", {colors} colours"
    if width:
        text += f", width {width}"
    return text


def next_width(current: int, kib: int, limit: int) -> int:
    """The width of the next try: bytes follow the area, so the square root of
    the miss, a little less so that the try lands inside."""
    factor = min(math.sqrt(limit / (kib * 1024.0)) * 0.95, 0.9)
    return max(int(math.floor(current * factor)), SMALLEST_WIDTH)


def convert_within(
    lib: Any, handle: int, convert: Callable[[], str], base_width: Optional[int], limit: int
) -> Tuple[str, str]:
    """The size budget's tries: one conversion tries the lossy ladder and
    fewer colours from the frames it has read; only when nothing of it fits
    is it run again at a smaller width. Returns the path and what was kept;
    the handle's width is left to the caller to set back."""
    width: Optional[int] = None
    lib.GIFAPIX_SetOption(handle, MAX_KIB, limit // 1024)
    lib.GIFAPIX_SetOption(handle, MIN_COLORS, FEWEST_COLORS)
    try:
        while True:
            if width:
                lib.GIFAPI_SetWidth(handle, width)
            try:
                result = convert()
            except ConversionError as error:
                if error.code != ERROR_OVER_SIZE_LIMIT:
                    raise
            else:
                kib = lib.GIFAPIX_GetOption(handle, SIZE_KIB)
                kept = lib.GIFAPIX_GetOption(handle, LOSSY_KEPT)
                colors = lib.GIFAPIX_GetOption(handle, COLORS_KEPT)
                return result, f"fits in {kib} KiB: {describe(colors, width, kept)}"
            kib = lib.GIFAPIX_GetOption(handle, SIZE_KIB)
            colors = lib.GIFAPIX_GetOption(handle, COLORS_KEPT)
            said = f"even {describe(colors, width, 200)} gives {kib} KiB, over the limit of {limit // 1024} KiB"
            current = width or base_width
            if not current or current <= SMALLEST_WIDTH:
                raise ConversionError(f"the GIF does not fit: {said}", ERROR_OVER_SIZE_LIMIT)
            width = next_width(current, kib, limit)
    finally:
        lib.GIFAPIX_SetOption(handle, MAX_KIB, 0)
        lib.GIFAPIX_SetOption(handle, MIN_COLORS, 0)
