"""The edits: a video's span, a crop, an output height, the speed and the
order of the frames, checked as gifconv checks them, and their option
numbers in the library (gifapi_ext.h)."""

from __future__ import annotations

import math
import re
from typing import Optional, Sequence, Tuple, Union

from ._options import _LIMITS, DEFAULT_SPEED

Time = Union[int, float, str]
Crop = Union[str, Sequence[int]]

#: GIFAPIX_OPTION_ values.
START_MS, END_MS, DURATION_MS = 16, 17, 18
CROP_X, CROP_Y, CROP_WIDTH, CROP_HEIGHT = 19, 20, 21, 22
HEIGHT, SPEED, REVERSE, BOUNCE = 23, 24, 25, 26

_TIME = re.compile(r"^(?:(?:(\d+):)?(\d+):)?(\d*)(?:\.(\d*))?$")


def _thousandths(whole: str, fraction: Optional[str]) -> int:
    return int(whole or "0") * 1000 + int(((fraction or "") + "000")[:3])


def time_ms(name: str, value: Time, positive: bool = False) -> int:
    """Milliseconds for seconds (a number) or ``"[hh:]mm:ss[.ms]"`` text
    (seconds with a fraction alone too); digits beyond the millisecond are
    dropped, as gifconv does."""
    low, high = _LIMITS["time_ms"]
    if isinstance(value, bool):
        raise TypeError(f"{name} must be seconds or [hh:]mm:ss[.ms], not {value!r}")
    if isinstance(value, (int, float)):
        if not math.isfinite(value) or value < 0:
            raise ValueError(f"{name} must be a time of at least 0 seconds, not {value!r}")
        ms = int(value * 1000)
    elif isinstance(value, str):
        match = _TIME.match(value)
        if not match or (not match.group(3) and not match.group(4)):
            raise ValueError(f"{name} must be seconds (12.5) or [hh:]mm:ss[.ms] (1:02.5), not {value!r}")
        hours, minutes, seconds, fraction = match.groups()
        if minutes is not None and (int(seconds or "0") > 59 or (hours is not None and int(minutes) > 59)):
            raise ValueError(f"{name}: minutes and seconds after a colon are below 60, not {value!r}")
        ms = _thousandths(seconds, fraction) + int(minutes or "0") * 60_000 + int(hours or "0") * 3_600_000
    else:
        raise TypeError(f"{name} must be seconds or [hh:]mm:ss[.ms], not {value!r}")
    if ms > high or (positive and ms <= low):
        raise ValueError(f"{name} must be {'above' if positive else 'at least'} {low} s and at most {high // 1000} s, "
                         f"not {value!r}")
    return ms


def crop_rect(value: Crop) -> Tuple[int, int, int, int]:
    """(width, height, x, y) of ``"W:H:X:Y"`` or a sequence of four."""
    parts: Sequence[object]
    if isinstance(value, str):
        parts = value.split(":")
        if len(parts) != 4 or not all(p.isascii() and p.isdigit() for p in parts):
            raise ValueError(f"crop must be W:H:X:Y in whole pixels, not {value!r}")
        parts = [int(p) for p in parts]
    else:
        parts = list(value)
    if len(parts) != 4 or any(isinstance(p, bool) or not isinstance(p, int) for p in parts):
        raise ValueError(f"crop must be (width, height, x, y) in whole pixels, not {value!r}")
    _, high = _LIMITS["crop"]
    width, height, x, y = (int(p) for p in parts)  # type: ignore[call-overload]
    if width < 1 or height < 1 or x < 0 or y < 0 or max(width, height, x, y) > high:
        raise ValueError(f"crop needs a width and height of at least 1 and x, y of at least 0, not {value!r}")
    return width, height, x, y


def speed_thousandths(value: Union[int, float]) -> int:
    """The speed factor in the library's thousandths (0.25..4)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"speed must be a number, not {value!r}")
    low, high = _LIMITS["speed"]
    thousandths = round(value * 1000) if math.isfinite(value) else 0
    if not low <= thousandths <= high:
        raise ValueError(f"speed must be from {low / 1000:g} to {high / 1000:g}, not {value!r}")
    return thousandths

