"""Finding and loading libgifapi, and the C signatures of its exports."""

from __future__ import annotations

import ctypes
import os
import sys
import sysconfig
import threading
from pathlib import Path
from typing import List, Optional, Tuple

_WINDOWS = sys.platform == "win32"

if _WINDOWS:
    # The 32-bit DLL's exports and callback are __stdcall.
    _FUNCTYPE = ctypes.WINFUNCTYPE  # type: ignore[attr-defined]
    _LOADER = ctypes.WinDLL  # type: ignore[attr-defined]
    _FILE_NAMES: Tuple[str, ...] = ("gifapi.dll",)
    _SYSTEM_NAMES: Tuple[str, ...] = ("gifapi.dll",)
else:
    _FUNCTYPE = ctypes.CFUNCTYPE
    _LOADER = ctypes.CDLL
    _FILE_NAMES = ("libgifapi.so", "libgifapi.so.1")
    # The runtime package of a library has only the versioned name.
    _SYSTEM_NAMES = ("libgifapi.so.1", "libgifapi.so")

#: The library's progress callback: (step, total steps, done, total) -> go on.
ProgressCallback = _FUNCTYPE(ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32)

_HANDLE = ctypes.c_void_p
_PATH = ctypes.c_char_p  # zero-terminated UTF-16, built by encode_path
_INT = ctypes.c_int32
_TEXT = ctypes.c_char_p  # UTF-8, owned by the handle

# gifapi_ext.h: options of GIFAPIX_SetOption and the codes of
# GIFAPIX_GetErrorCode.
OPTION_THREADS = 1
OPTION_TRACE = 2
MAX_THREADS = 256
ERROR_STOPPED = 8
ERROR_INPUT_UNREADABLE = 2

_SIGNATURES = {
    "GIFAPI_CreateConverter": (_HANDLE, ()),
    "GIFAPI_DeleteConverter": (None, (_HANDLE,)),
    "GIFAPI_AddInputFile": (None, (_HANDLE, _PATH)),
    "GIFAPI_StartConvert": (_INT, (_HANDLE, _PATH)),
    "GIFAPI_SetFPS": (None, (_HANDLE, _INT)),
    "GIFAPI_SetScaleFilter": (None, (_HANDLE, _INT)),
    "GIFAPI_SetLoop": (None, (_HANDLE, _INT)),
    "GIFAPI_SetWidth": (None, (_HANDLE, _INT)),
    "GIFAPI_SetFrameBlend": (None, (_HANDLE, _INT)),
    "GIFAPI_SetInputWidth": (None, (_HANDLE, _INT)),
    "GIFAPI_SetInputFPS": (None, (_HANDLE, _INT)),
    "GIFAPI_SetCallback": (None, (_HANDLE, ProgressCallback)),
    "GIFAPI_GetStep": (_INT, (_HANDLE,)),
    "GIFAPI_GetTotalStep": (_INT, (_HANDLE,)),
    "GIFAPI_GetProgress": (_INT, (_HANDLE,)),
    "GIFAPI_GetTotal": (_INT, (_HANDLE,)),
    "GIFAPI_SetCancel": (None, (_HANDLE, _INT)),
    "GIFAPIX_SetOption": (_INT, (_HANDLE, _INT, _INT)),
    "GIFAPIX_GetOption": (_INT, (_HANDLE, _INT)),
    "GIFAPIX_GetErrorCode": (_INT, (_HANDLE,)),
    "GIFAPIX_GetErrorMessage": (_TEXT, (_HANDLE,)),
    "GIFAPIX_GetSkippedCount": (_INT, (_HANDLE,)),
    "GIFAPIX_GetSkippedInput": (_INT, (_HANDLE, _INT)),
    "GIFAPIX_GetSkipped": (_TEXT, (_HANDLE, _INT)),
}


def text(value: Optional[bytes]) -> str:
    """A UTF-8 text of the library's (never null) as a str; bytes that are
    not UTF-8 (from file names) pass as surrogate escapes, as os.fsdecode
    gives them."""
    return (value or b"").decode("utf-8", "surrogateescape")


class LibraryNotFoundError(OSError):
    """libgifapi could not be loaded; the message lists every place tried."""


_loaded: Optional[ctypes.CDLL] = None
_lock = threading.Lock()


#: Where ``cmake --install`` puts the library without ``--prefix``; the
#: loader finds it there only once ldconfig has run.
_CMAKE_PREFIX = "C:/Program Files/gifapi" if _WINDOWS else "/usr/local"


def _prefix_of(package: Path) -> Optional[Path]:
    """The install prefix of a package in PREFIX/lib/pythonX.Y/site-packages
    (or dist-packages, or Lib/site-packages on Windows)."""
    site = package.parent
    if site.name not in ("site-packages", "dist-packages"):
        return None
    above = site.parent
    if above.name.startswith("python"):
        above = above.parent
    return above.parent if above.name.lower() in ("lib", "lib64") else None


def _library_folders(prefix: Path) -> List[Path]:
    """The folders a CMake install under ``prefix`` puts the library in."""
    if _WINDOWS:
        return [prefix / "bin", prefix / "lib"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    folders = [prefix / "lib", prefix / "lib64"]
    if multiarch:
        folders.append(prefix / "lib" / multiarch)
    return folders


def _candidates() -> List[Tuple[str, str, bool]]:
    """(what, path or name, is a file path) in the order they are tried."""
    chosen = os.environ.get("GIFAPI_LIBRARY")
    if chosen:
        # A library the user names is the only one wanted.
        return [("GIFAPI_LIBRARY", chosen, True)]
    here = Path(__file__).resolve().parent
    found = [("next to the package", str(here / name), True) for name in _FILE_NAMES]
    prefixes = [("the package's install prefix", _prefix_of(here)), ("the Python prefix", Path(sys.prefix))]
    seen = set()
    for what, prefix in prefixes:
        for folder in _library_folders(prefix) if prefix else []:
            if folder not in seen:
                seen.add(folder)
                found += [(f"in {what}", str(folder / name), True) for name in _SYSTEM_NAMES]
    found += [("on the system library path", name, False) for name in _SYSTEM_NAMES]
    for folder in _library_folders(Path(_CMAKE_PREFIX)):
        if folder not in seen:
            found += [("where cmake --install puts it", str(folder / name), True) for name in _SYSTEM_NAMES]
    return found


def load() -> ctypes.CDLL:
    """The loaded library, loading it at the first call.

    Tried in order: the file named by ``GIFAPI_LIBRARY`` (alone, when set),
    then ``libgifapi.so`` next to this package, then the library folders of
    the prefix the package is installed in (``PREFIX/lib`` for a package in
    ``PREFIX/lib/python3.X/site-packages``, as ``cmake --install --prefix
    PREFIX`` and ``pip install --prefix PREFIX`` place them) and of Python's
    own prefix (a venv's), then the system's library path
    (``LD_LIBRARY_PATH``, the ld.so cache), then ``/usr/local/lib``, where
    ``cmake --install`` puts it by default.
    """
    global _loaded
    with _lock:
        if _loaded is not None:
            return _loaded
        tried: List[str] = []
        for what, target, is_file in _candidates():
            if is_file and not os.path.exists(target):
                tried.append(f"  {target} ({what}): no such file")
                continue
            try:
                library: ctypes.CDLL = _LOADER(target)
            except OSError as error:
                tried.append(f"  {target} ({what}): {error}")
                continue
            missing = [name for name in _SIGNATURES if not hasattr(library, name)]
            if missing:
                tried.append(f"  {target} ({what}): not libgifapi (no {missing[0]})")
                continue
            for name, (result, arguments) in _SIGNATURES.items():
                function = getattr(library, name)
                function.restype = result
                function.argtypes = arguments
            _loaded = library
            return library
        if not os.environ.get("GIFAPI_LIBRARY"):
            tried.insert(0, "  GIFAPI_LIBRARY: not set")
        raise LibraryNotFoundError(
            "libgifapi could not be loaded. Tried:\n"
            + "\n".join(tried)
            + "\nSet GIFAPI_LIBRARY to the library's file (for a build: build/src/api/libgifapi.so), "
            "or install it (cmake --install build)."
        )


def encode_path(path: str) -> bytes:
    """A path as the library takes it: zero-terminated UTF-16.

    File names that are not valid UTF-8 reach Python as lone surrogates
    (U+DC80..U+DCFF, one per byte); they pass through unchanged, which is how
    the library maps them back to the same bytes.
    """
    return path.encode("utf-16-le", "surrogatepass") + b"\0\0"
