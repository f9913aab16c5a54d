"""The option table gifconv shares with this package, and the rules on it."""

from __future__ import annotations

import json
from pathlib import Path
from typing import Dict, Tuple, Union

_TABLE = json.loads(Path(__file__).with_name("conversion_options.json").read_text(encoding="utf-8"))

DEFAULT_FPS: int = _TABLE["defaults"]["fps"]
DEFAULT_WIDTH: int = _TABLE["defaults"]["width"]
DEFAULT_FILTER: str = _TABLE["defaults"]["filter"]
DEFAULT_LOOP: int = _TABLE["defaults"]["loop"]
#: A frame above this many pixels is announced with a warning first.
LARGE_FRAME_PIXELS: int = _TABLE["large_frame_pixels"]
#: The normal speed in thousandths (the library's unit).
DEFAULT_SPEED: int = _TABLE["defaults"]["speed"]

#: Filter name -> its resampling mode with float weights; the 16-bit
#: fixed-point mode is the next one.
_FLOAT_MODES: Dict[str, int] = {f["name"]: f["float_mode"] for f in _TABLE["filters"]}
_ALIASES: Dict[str, str] = dict(_TABLE["aliases"])
_LIMITS: Dict[str, Tuple[int, int]] = {key: (low, high) for key, (low, high) in _TABLE["limits"].items()}
LIMITS = _LIMITS

#: The filter names, in the table's order.
FILTERS: Tuple[str, ...] = tuple(_FLOAT_MODES)
#: What each filter is.
FILTER_DESCRIPTIONS: Dict[str, str] = {f["name"]: f["about"] for f in _TABLE["filters"]}
VIDEO_EXTENSIONS: Tuple[str, ...] = tuple(_TABLE["video_extensions"])
IMAGE_EXTENSIONS: Tuple[str, ...] = tuple(_TABLE["image_extensions"])
#: Every extension taken as input, in lower case (any case matches), with the
#: library's own extension for it.
INPUT_EXTENSIONS: Dict[str, str] = {extension: library for extension, library in _TABLE["input_extensions"]}


def checked_int(name: str, value: int, limit: str) -> int:
    """``value`` when it is a whole number within the table's limits."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    low, high = _LIMITS[limit]
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return value


def filter_mode(filter: Union[str, int], float_weights: bool) -> int:
    """The resampling mode for a filter name, or a mode number given as such.

    Names give the 16-bit fixed-point mode unless ``float_weights``; a mode
    number (an int, or its digits) is used as it is.
    """
    low, high = _LIMITS["mode"]
    if isinstance(filter, int) and not isinstance(filter, bool):
        mode = filter
    elif isinstance(filter, str):
        if not (filter.isascii() and filter.isdigit()):
            name = _ALIASES.get(filter, filter)
            if name not in _FLOAT_MODES:
                raise ValueError(f"unknown filter {filter!r}: one of {', '.join(FILTERS)}, or a mode {low}..{high}")
            return _FLOAT_MODES[name] + (0 if float_weights else 1)
        mode = int(filter)
    else:
        raise TypeError(f"filter must be a name or a mode number, not {filter!r}")
    if not low <= mode <= high:
        raise ValueError(f"filter mode must be from {low} to {high}, not {mode}")
    return mode
