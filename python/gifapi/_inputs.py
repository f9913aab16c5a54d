"""Turning the inputs a caller names into the library's input list."""

from __future__ import annotations

import os
import stat
from typing import List, Sequence, Tuple, Union

from ._errors import ConversionError
from ._options import IMAGE_EXTENSIONS, VIDEO_EXTENSIONS

PathLike = Union[str, "os.PathLike[str]"]
Inputs = Union[PathLike, Sequence[PathLike]]

_DIGITS = range(0x30, 0x3A)


def extension(path: str) -> str:
    """The extension as the library takes it: from the last '.' of the path."""
    dot = path.rfind(".")
    return "" if dot < 0 else path[dot:]


def natural_key(name: str) -> List[Tuple[int, int, bytes, int]]:
    """The sort key of natural order, as gifconv sorts a folder.

    The name's bytes compare one by one, except that runs of digits compare
    by value ("frame2" before "frame10"), and equal values with fewer leading
    zeros first.
    """
    data = os.fsencode(name)
    key: List[Tuple[int, int, bytes, int]] = []
    i = 0
    while i < len(data):
        if data[i] in _DIGITS:
            end = i
            while end < len(data) and data[end] in _DIGITS:
                end += 1
            run = data[i:end]
            value = run.lstrip(b"0") or b"0"
            # Every run ranks as its first digit would against other bytes:
            # no other byte lies between '0' and '9'.
            key.append((0x30, len(value), value, len(run)))
            i = end
        else:
            key.append((data[i], 0, b"", 0))
            i += 1
    return key


def _folder_images(folder: str) -> List[str]:
    try:
        with os.scandir(folder) as entries:
            names = [e.name for e in entries if e.is_file() and extension(e.name) in IMAGE_EXTENSIONS]
    except OSError as error:
        raise ConversionError(f"cannot read folder {folder!r}: {error.strerror}") from error
    if not names:
        raise ConversionError(f"folder {folder!r} holds no {', '.join(IMAGE_EXTENSIONS)} images")
    names.sort(key=natural_key)
    return [os.path.join(folder, name) for name in names]


def expand(inputs: Inputs) -> List[str]:
    """Every input checked (exists, is a readable file or a folder), folders
    expanded into the still images they hold, in natural order."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        items: Sequence[PathLike] = [inputs]
    else:
        items = list(inputs)
    files: List[str] = []
    for item in items:
        path = os.fsdecode(os.fspath(item))
        try:
            mode = os.stat(path).st_mode
        except OSError as error:
            raise ConversionError(f"input {path!r} does not exist") from error
        if stat.S_ISDIR(mode):
            files.extend(_folder_images(path))
        elif not stat.S_ISREG(mode):
            raise ConversionError(f"input {path!r} is not a file")
        elif not os.access(path, os.R_OK):
            raise ConversionError(f"input {path!r} cannot be read")
        else:
            files.append(path)
    return files


def check_first(first: str) -> None:
    """Raises when the library would not recognise the first input's type."""
    ext = extension(first)
    if ext in VIDEO_EXTENSIONS or ext in IMAGE_EXTENSIONS:
        return
    lower = ext.lower()
    if lower in VIDEO_EXTENSIONS or lower in IMAGE_EXTENSIONS:
        raise ConversionError(
            f"input {first!r}: extensions are matched exactly, in lower case; rename it to end in {lower!r}"
        )
    known = ", ".join(VIDEO_EXTENSIONS + IMAGE_EXTENSIONS)
    raise ConversionError(f"input {first!r} is not a recognised type: the first input must end in {known}")


def is_video(path: str) -> bool:
    return extension(path) in VIDEO_EXTENSIONS
