"""The size a picture or a video is shown at, read from its header without
decoding it (as gifconv reads it), for the output size settled before a
conversion starts. Known for PNG, JPEG (with its Exif orientation), BMP,
TIFF, GIF, WebP, MP4/MOV and 3GP, HEIF (HEIC photos), Matroska/WebM, AVI and
ASF (.wmv); anything else is simply not known (None)."""

from __future__ import annotations

import os
import struct
from typing import Callable, List, Optional, Tuple

Size = Tuple[int, int]

_HEAD = 1 << 16


def _oriented(width: int, height: int, orientation: int = 0) -> Optional[Size]:
    if width <= 0 or height <= 0:
        return None
    return (height, width) if 5 <= orientation <= 8 else (width, height)


def _tiff(b: bytes, base: int) -> Tuple[int, int, int]:
    """The first directory's width, height and orientation (tags 256, 257, 274)."""
    width = height = orientation = 0
    if b[base : base + 2] not in (b"II", b"MM"):
        return width, height, orientation
    order = ">" if b[base : base + 2] == b"MM" else "<"

    def number(kind: str, at: int) -> int:
        size = struct.calcsize(kind)
        return struct.unpack_from(order + kind, b, at)[0] if 0 <= at and at + size <= len(b) else 0

    directory = base + number("I", base + 4)
    for i in range(number("H", directory)):
        entry = directory + 2 + i * 12
        if entry + 12 > len(b):
            break
        tag, kind = number("H", entry), number("H", entry + 2)
        value = number("H", entry + 8) if kind == 3 else number("I", entry + 8)
        if tag == 256:
            width = value
        elif tag == 257:
            height = value
        elif tag == 274:
            orientation = value
    return width, height, orientation


def _jpeg(b: bytes) -> Optional[Size]:
    orientation = 0
    at = 2
    while at + 4 <= len(b) and b[at] == 0xFF:
        marker = b[at + 1]
        length = struct.unpack_from(">H", b, at + 2)[0]
        if marker == 0xE1 and b[at + 4 : at + 10] == b"Exif\0\0":
            orientation = _tiff(b, at + 10)[2]
        # Start of frame: any SOFn but DHT (C4), JPG (C8) and DAC (CC).
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            if at + 9 > len(b):
                return None
            height, width = struct.unpack_from(">HH", b, at + 5)
            return _oriented(width, height, orientation)
        at += 2 + length
    return None


def _mp4(path: str) -> Optional[Size]:
    """The first track header with a picture size, turned by its matrix when
    that is a quarter turn."""
    with open(path, "rb") as f:
        end = os.fstat(f.fileno()).st_size

        def boxes(start: int, stop: int, depth: int) -> Optional[Size]:
            at = start
            while at + 8 <= stop:
                f.seek(at)
                head = f.read(8)
                if len(head) < 8:
                    return None
                size, kind = struct.unpack(">I4s", head)
                body = at + 8
                if size == 1:
                    large = f.read(8)
                    if len(large) < 8:
                        return None
                    size = struct.unpack(">Q", large)[0]
                    body += 8
                elif size == 0:
                    size = stop - at
                if size < 8 or size > stop - at:
                    return None
                if kind in (b"moov", b"trak") and depth < 2:
                    found = boxes(body, at + size, depth + 1)
                    if found:
                        return found
                elif kind == b"tkhd" and size >= 92:
                    f.seek(body)
                    box = f.read(min(size - 8, 104))
                    matrix = 52 if box[:1] == b"\x01" else 40
                    if matrix + 44 <= len(box):
                        width, height = (v >> 16 for v in struct.unpack_from(">II", box, matrix + 36))
                        quarter = struct.unpack_from(">I", box, matrix)[0] == 0 and struct.unpack_from(
                            ">I", box, matrix + 16
                        )[0] == 0
                        if width > 0 and height > 0:
                            return (height, width) if quarter else (width, height)
                at += size
            return None

        return boxes(0, end, 0)


_HEIF_BRANDS = (b"heic", b"heix", b"heim", b"heis", b"hevc", b"hevx", b"mif1", b"msf1")


def _heif(b: bytes) -> Optional[Size]:
    """A HEIF still's primary item: its size (ispe), crop (clap) and quarter
    turns (irot), in listing order as libheif reads them (its own writer lists
    a grid's turn before the grid's already turned ispe)."""

    def children(start: int, stop: int) -> List[Tuple[bytes, int, int]]:
        found = []
        at = start
        while at + 8 <= min(stop, len(b)):
            size, kind = struct.unpack_from(">I4s", b, at)
            body = at + 8
            if size == 1:
                if at + 16 > len(b):
                    break
                size = struct.unpack_from(">Q", b, at + 8)[0]
                body += 8
            elif size == 0:
                size = stop - at
            if size < body - at or size > stop - at:
                break
            found.append((kind, body, at + size))
            at += size
        return found

    def number(kind: str, at: int) -> int:
        size = struct.calcsize(kind)
        return struct.unpack_from(">" + kind, b, at)[0] if at + size <= len(b) else 0

    primary, properties, associated = 0, [], []
    for kind, body, end in children(0, len(b)):
        if kind != b"meta":
            continue
        for box, start, stop in children(body + 4, end):
            if box == b"pitm" and start < len(b):
                primary = number("H" if b[start] == 0 else "I", start + 4)
            if box != b"iprp":
                continue
            for part, first, last in children(start, stop):
                if part == b"ipco":
                    properties = children(first, last)
                if part != b"ipma" or first + 8 > len(b):
                    continue
                long_ids, long_indices = b[first] >= 1, bool(b[first + 3] & 1)
                at = first + 8
                for _ in range(number("I", first + 4)):
                    if at >= last:
                        break
                    item = number("I" if long_ids else "H", at)
                    at += 4 if long_ids else 2
                    count = b[at] if at < len(b) else 0
                    at += 1
                    for _ in range(count):
                        if at >= last:
                            break
                        index = number("H", at) & 0x7FFF if long_indices else number("B", at) & 0x7F
                        at += 2 if long_indices else 1
                        if item == primary:
                            associated.append(index)
    width = height = 0
    for index in associated:
        if not 1 <= index <= len(properties):
            continue
        kind, body, _ = properties[index - 1]
        if kind == b"ispe":
            width, height = number("I", body + 4), number("I", body + 8)
        elif kind == b"irot" and body < len(b) and b[body] & 1:
            width, height = height, width
        elif kind == b"clap" and body + 16 <= len(b):
            wn, wd, hn, hd = struct.unpack_from(">IIII", b, body)
            if wd and hd:
                width, height = (wn + wd // 2) // wd, (hn + hd // 2) // hd
    return _oriented(width, height)


def _vint(b: bytes, at: int, drop_marker: bool, most: int) -> Optional[Tuple[int, int]]:
    """An EBML variable-length number at ``at``: (value, length); an unknown
    size (all ones) is None's stand-in, -1."""
    if at >= len(b) or b[at] == 0:
        return None
    length = 1
    while not b[at] & (0x80 >> (length - 1)):
        length += 1
    if length > most or at + length > len(b):
        return None
    value = b[at] & (0xFF >> length) if drop_marker else b[at]
    ones = value == 0xFF >> length
    for i in range(1, length):
        value = value << 8 | b[at + i]
        ones = ones and b[at + i] == 0xFF
    return (-1 if drop_marker and ones else value), length


def _matroska(b: bytes) -> Optional[Size]:
    """The first track with a Video element: its PixelWidth and PixelHeight."""
    containers = {0x18538067, 0x1654AE6B, 0xAE, 0xE0}  # Segment, Tracks, TrackEntry, Video
    cluster, pixel_width, pixel_height = 0x1F43B675, 0xB0, 0xBA

    def walk(start: int, stop: int) -> Optional[Size]:
        width = height = 0
        at = start
        while at < stop:
            element = _vint(b, at, False, 4)
            if element is None:
                break
            size_field = _vint(b, at + element[1], True, 8)
            if size_field is None or element[0] == cluster:
                break
            body = at + element[1] + size_field[1]
            size = len(b) - body if size_field[0] < 0 else min(size_field[0], len(b) - body)
            if element[0] in containers:
                found = walk(body, min(body + size, stop))
                if found:
                    return found
            elif element[0] in (pixel_width, pixel_height):
                value = int.from_bytes(b[body : body + min(size, 8)], "big")
                width, height = (value, height) if element[0] == pixel_width else (width, value)
            at = body + size
        return _oriented(width, height)

    return walk(0, len(b))


def _avi(b: bytes) -> Optional[Size]:
    at = b.find(b"avih", 12)
    if at < 0 or at + 48 > len(b):
        return None
    return _oriented(*struct.unpack_from("<II", b, at + 40))


_ASF_STREAM_PROPERTIES = bytes.fromhex("9107dcb7b7a9cf118ee600c00c205365")
_ASF_VIDEO = bytes.fromhex("c0ef19bc4d5bcf11a8fd00805f5c442b")


def _asf(b: bytes) -> Optional[Size]:
    """The first video stream's encoded picture size."""
    at = 30
    while at + 24 <= len(b):
        size = struct.unpack_from("<Q", b, at + 16)[0]
        if size < 24:
            break
        if b[at : at + 16] == _ASF_STREAM_PROPERTIES and at + 86 <= len(b) and b[at + 24 : at + 40] == _ASF_VIDEO:
            return _oriented(*struct.unpack_from("<II", b, at + 78))
        at += size
    return None


def _png(b: bytes, _: str) -> Optional[Size]:
    return _oriented(*struct.unpack_from(">II", b, 16))


def _bmp(b: bytes, _: str) -> Optional[Size]:
    width, height = struct.unpack_from("<ii", b, 18)
    return _oriented(width, abs(height))


def _gif(b: bytes, _: str) -> Optional[Size]:
    return _oriented(*struct.unpack_from("<HH", b, 6))


def _webp(b: bytes, _: str) -> Optional[Size]:
    """The canvas of an extended file, else the picture of a lossy or
    lossless one."""
    if len(b) < 30:
        return None
    if b[12:16] == b"VP8X":
        return _oriented(int.from_bytes(b[24:27], "little") + 1, int.from_bytes(b[27:30], "little") + 1)
    if b[12:16] == b"VP8 ":
        width, height = struct.unpack_from("<HH", b, 26)
        return _oriented(width & 0x3FFF, height & 0x3FFF)
    if b[12:16] == b"VP8L" and b[20] == 0x2F:
        bits = struct.unpack_from("<I", b, 21)[0]
        return _oriented((bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1)
    return None


#: (the file's first bytes are of this kind, its size from them or the file).
_READERS: Tuple[Tuple[Callable[[bytes], bool], Callable[[bytes, str], Optional[Size]]], ...] = (
    (lambda b: b.startswith(b"\x89PNG\r\n\x1a\n") and len(b) >= 24, _png),
    (lambda b: b.startswith(b"\xff\xd8\xff"), lambda b, _: _jpeg(b)),
    (lambda b: b.startswith(b"BM") and len(b) >= 26, _bmp),
    (lambda b: b[:4] in (b"II*\0", b"MM\0*"), lambda b, _: _oriented(*_tiff(b, 0))),
    (lambda b: b[4:8] == b"ftyp" and b[8:12] in _HEIF_BRANDS, lambda b, _: _heif(b)),
    (lambda b: b[4:8] == b"ftyp", lambda _, path: _mp4(path)),
    (lambda b: b[:6] in (b"GIF87a", b"GIF89a") and len(b) >= 10, _gif),
    (lambda b: b.startswith(b"\x1a\x45\xdf\xa3"), lambda b, _: _matroska(b)),
    (lambda b: b[:4] == b"RIFF" and b[8:12] == b"AVI ", lambda b, _: _avi(b)),
    (lambda b: b[:4] == b"RIFF" and b[8:12] == b"WEBP", _webp),
    (lambda b: b.startswith(bytes.fromhex("3026b2758e66cf11")), lambda b, _: _asf(b)),
)


def shown_size(path: str) -> Optional[Size]:
    """(width, height) as the picture is shown, or None when not known."""
    try:
        with open(path, "rb") as f:
            head = f.read(_HEAD)
        for matches, read in _READERS:
            if matches(head):
                return read(head, path)
    except (OSError, struct.error):
        pass
    return None
