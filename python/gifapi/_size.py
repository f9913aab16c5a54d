"""The size options of gifapi_ext.h, and the size budget's order of tries."""

from __future__ import annotations

import math
import re
from typing import Optional, Union

OPTIMIZE = 3
LOSSY = 4
COLORS = 5
MAX_KIB = 6
LOSSY_KEPT = 7
SIZE_KIB = 8
ERROR_OVER_SIZE_LIMIT = 12
MAX_KIB_LIMIT = 2097151

#: Colour steps after the library's lossy ladder; then smaller widths.
COLOR_STEPS = (256, 128, 64)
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
