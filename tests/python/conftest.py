"""Helpers for the Python package's tests: small fixtures made here, and a
reader of the GIF fields the options decide."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import sys
import zlib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional, Tuple

import pytest

ROOT = Path(__file__).resolve().parents[2]
CLIP = ROOT / "examples" / "mandelbrot.mp4"  # 480 x 270, 30 fps, 3 s
SANITIZED = bool(os.environ.get("GIFAPI_SANITIZED"))


@dataclass
class GifInfo:
    width: int
    height: int
    loop: Optional[int] = None
    delays: List[int] = field(default_factory=list)


def read_gif(path: Path) -> GifInfo:
    """The screen size, the loop count and every frame's delay."""
    data = path.read_bytes()
    assert data[:6] == b"GIF89a", data[:6]
    width, height, flags = struct.unpack_from("<HHB", data, 6)
    info = GifInfo(width, height)
    at = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)

    def skip_blocks(at: int) -> Tuple[int, bytes]:
        body = b""
        while data[at]:
            body += data[at + 1 : at + 1 + data[at]]
            at += 1 + data[at]
        return at + 1, body

    while data[at] != 0x3B:
        if data[at] == 0x21:
            label = data[at + 1]
            at, body = skip_blocks(at + 2)
            if label == 0xF9:
                info.delays.append(struct.unpack_from("<H", body, 1)[0])
            elif label == 0xFF and body.startswith(b"NETSCAPE2.0"):
                info.loop = struct.unpack_from("<H", body, 12)[0]
        elif data[at] == 0x2C:
            local = data[at + 9]
            at += 10 + (3 << ((local & 7) + 1) if local & 0x80 else 0)
            at, _ = skip_blocks(at + 1)  # past the LZW code size
        else:
            raise AssertionError(f"unexpected block 0x{data[at]:02x} at {at}")
    return info


def write_png(path: Path, width: int, height: int, pixel: Callable[[int, int], Tuple[int, int, int]]) -> None:
    """An 8-bit RGB PNG."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    path.write_bytes(
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(rows))
        + chunk(b"IEND", b"")
    )


class _HeifError(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("subcode", ctypes.c_int), ("message", ctypes.c_char_p)]


class _HeifEncodingOptions(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_uint8),
        ("save_alpha_channel", ctypes.c_uint8),
        ("macOS_compatibility_workaround", ctypes.c_uint8),
        ("save_two_colr_boxes_when_ICC_and_nclx_available", ctypes.c_uint8),
        ("output_nclx_profile", ctypes.c_void_p),
        ("macOS_compatibility_workaround_no_nclx_profile", ctypes.c_uint8),
        ("image_orientation", ctypes.c_int),
    ]


def write_heic(
    path: Path, width: int, height: int, pixel: Callable[[int, int], Tuple[int, int, int]], orientation: int = 1
) -> None:
    """An 8-bit HEIC still, coded by libheif's own HEVC encoder; `orientation`
    (Exif's numbering) becomes the file's rotation and mirror."""
    lib = ctypes.CDLL(ctypes.util.find_library("heif") or "libheif.so.1")
    lib.heif_context_alloc.restype = ctypes.c_void_p
    lib.heif_encoding_options_alloc.restype = ctypes.POINTER(_HeifEncodingOptions)
    lib.heif_image_get_plane.restype = ctypes.POINTER(ctypes.c_uint8)
    lib.heif_image_get_plane.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    for name in ("heif_context_get_encoder_for_format", "heif_image_create", "heif_image_add_plane",
                 "heif_context_encode_image", "heif_context_write_to_file"):
        getattr(lib, name).restype = _HeifError
    context, encoder, image = ctypes.c_void_p(lib.heif_context_alloc()), ctypes.c_void_p(), ctypes.c_void_p()
    hevc, rgb, interleaved_rgb, interleaved = 1, 1, 10, 10
    try:
        made = lib.heif_context_get_encoder_for_format(context, hevc, ctypes.byref(encoder))
        if made.code:
            pytest.skip(f"libheif cannot encode HEVC here: {made.message.decode()}")
        assert not lib.heif_image_create(width, height, rgb, interleaved_rgb, ctypes.byref(image)).code
        assert not lib.heif_image_add_plane(image, interleaved, width, height, 8).code
        stride = ctypes.c_int()
        plane = lib.heif_image_get_plane(image, interleaved, ctypes.byref(stride))
        for y in range(height):
            for x in range(width):
                for c, value in enumerate(pixel(x, y)):
                    plane[y * stride.value + x * 3 + c] = value
        options = lib.heif_encoding_options_alloc()
        assert options.contents.version >= 5
        options.contents.image_orientation = orientation
        encoded = lib.heif_context_encode_image(context, image, encoder, options, None)
        lib.heif_encoding_options_free(options)
        assert not encoded.code
        assert not lib.heif_context_write_to_file(context, os.fsencode(path)).code
    finally:
        lib.heif_image_release(image)
        lib.heif_encoder_release(encoder)
        lib.heif_context_free(context)


def make_stills(folder: Path, names: List[str], width: int = 40, height: int = 30) -> List[Path]:
    """One distinct picture per name (a gradient moving with its place)."""
    folder.mkdir(parents=True, exist_ok=True)
    paths = []
    for n, name in enumerate(names):
        path = folder / name
        write_png(path, width, height, lambda x, y, n=n: ((x * 6 + n * 40) % 256, (y * 8) % 256, (n * 70) % 256))
        paths.append(path)
    return paths


def listing(folder: Path) -> List[str]:
    return sorted(p.name for p in folder.iterdir())


@pytest.fixture
def clip(tmp_path: Path) -> Path:
    """The example clip in a folder of its own (its staging folder goes there)."""
    path = tmp_path / "clip.mp4"
    shutil.copyfile(CLIP, path)
    return path


@pytest.fixture
def stills(tmp_path: Path) -> Path:
    folder = tmp_path / "frames"
    make_stills(folder, ["frame1.png", "frame2.png", "frame3.png"])
    return folder


def run_python(
    code: str, *args: str, env: Optional[Dict[str, Optional[str]]] = None, **kw
) -> subprocess.CompletedProcess:
    """``code`` in a new interpreter with this one's environment, changed by
    ``env`` (None removes a variable)."""
    full = dict(os.environ)
    for name, value in (env or {}).items():
        if value is None:
            full.pop(name, None)
        else:
            full[name] = value
    return subprocess.run(
        [sys.executable, "-c", code, *args], env=full, capture_output=True, text=True, timeout=300, **kw
    )
