"""A still image's delay of the caller's choosing, as gifconv gives it: the
library writes every frame for a hundredth of a second (converting at 100
frames a second; a run of repeated frames merged by optimize lasts that
many), and each delay of the finished GIF is then multiplied."""

from __future__ import annotations

from typing import List, Union

from ._errors import ConversionError

#: The frame rate the library is given with a delay.
DELAY_FPS = 100


def delay_hundredths(value: Union[int, float, str], low: int, high: int) -> int:
    """Hundredths of a second of ``value`` seconds (2, 0.5, "1.25")."""
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise TypeError(f"delay must be seconds, not {value!r}")
    try:
        hundredths = round(float(value) * 100, 6)
    except ValueError:
        hundredths = -1.0
    if hundredths != int(hundredths) or not low <= hundredths <= high:
        raise ValueError(f"delay must be seconds in hundredths from 0.01 to {high / 100:.2f}, not {value!r}")
    return int(hundredths)


def _delay_offsets(b: bytes) -> List[int]:
    """Where each graphic control extension keeps its delay."""
    if len(b) < 13 or b[:6] not in (b"GIF87a", b"GIF89a"):
        raise ValueError
    at = 13 + (3 << ((b[10] & 7) + 1) if b[10] & 0x80 else 0)
    offsets = []
    while b[at] != 0x3B:
        if b[at] == 0x21:
            if b[at + 1] == 0xF9 and b[at + 2] == 4:
                offsets.append(at + 4)
            at += 2
        elif b[at] == 0x2C:
            flags = b[at + 9]
            at += 10 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0) + 1
        else:
            raise ValueError
        while b[at]:
            at += 1 + b[at]
        at += 1
    return offsets


def multiply_delays(path: str, factor: int) -> None:
    """Every frame's delay of the GIF at ``path`` times ``factor`` (at most
    65535 hundredths), in place."""
    with open(path, "r+b") as f:
        data = f.read()
        try:
            offsets = _delay_offsets(data)
        except (ValueError, IndexError):
            raise ConversionError("cannot set the delays: the GIF written is not complete") from None
        for at in offsets:
            delay = min(int.from_bytes(data[at : at + 2], "little") * factor, 65535)
            f.seek(at)
            f.write(delay.to_bytes(2, "little"))
