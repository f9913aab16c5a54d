"""Turning the inputs a caller names into the library's input list."""

from __future__ import annotations

import os
import shutil
import stat
import tempfile
from typing import List, Optional, Sequence, Tuple, Union

from ._errors import ConversionError
from ._options import INPUT_EXTENSIONS, VIDEO_EXTENSIONS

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


def library_extension_for(path: str) -> str:
    """The library's extension for an input of this name (".mp4" for a
    clip.MOV, ".jpg" for IMG_1.JPEG), empty when it is of no known kind."""
    return INPUT_EXTENSIONS.get(os.path.splitext(path)[1].lower(), "")


def is_video(path: str) -> bool:
    return library_extension_for(path) in VIDEO_EXTENSIONS


def _is_image(path: str) -> bool:
    found = library_extension_for(path)
    return bool(found) and found not in VIDEO_EXTENSIONS


def _known(video: bool) -> str:
    return ", ".join(e for e, library in INPUT_EXTENSIONS.items() if (library in VIDEO_EXTENSIONS) == video)


def _folder_images(folder: str) -> List[str]:
    try:
        with os.scandir(folder) as entries:
            names = [e.name for e in entries if e.is_file() and _is_image(e.name)]
    except OSError as error:
        raise ConversionError(f"cannot read folder {folder!r}: {error.strerror}") from error
    if not names:
        raise ConversionError(f"folder {folder!r} holds no images ({_known(False)})")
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


def check_kinds(inputs: Sequence[str]) -> None:
    """Raises unless the inputs make one conversion: the first of a known
    kind, and one video alone or images only."""
    first = inputs[0]
    if not library_extension_for(first):
        raise ConversionError(
            f"input {first!r} is not a recognised type: the first input must be a video ({_known(True)}) "
            f"or an image ({_known(False)})"
        )
    video = is_video(first)
    for other in inputs[1:]:
        if video and is_video(other):
            raise ConversionError(f"only one video can be converted at a time ({first!r} and {other!r})")
        if video or is_video(other):
            one, another = (first, other) if video else (other, first)
            raise ConversionError(f"a video cannot be mixed with images ({one!r} with {another!r})")


class LibraryNames:
    """Inputs under names the library reads: the library picks its converter
    by the first input's extension, written exactly as it knows them. An input
    named as cameras write it (IMG_1.JPG, clip.MOV) is handed over as a link
    with the library's extension (a copy where no link can be made), in a
    private temporary folder that :meth:`close` removes."""

    def __init__(self) -> None:
        self._folder: Optional[str] = None
        self._count = 0

    def name_for(self, path: str) -> str:
        wanted = library_extension_for(path)
        if not wanted or extension(path) == wanted:
            return path
        try:
            if self._folder is None:
                self._folder = tempfile.mkdtemp(prefix="gifapi-")
            self._count += 1
            link = os.path.join(self._folder, f"input{self._count}{wanted}")
            try:
                os.symlink(os.path.abspath(path), link)
            except OSError:
                try:
                    os.link(path, link)
                except OSError:
                    shutil.copyfile(path, link)
        except OSError as error:
            raise ConversionError(f"cannot give {path!r} a name the library reads ({error.strerror})") from error
        return link

    def close(self) -> None:
        folder, self._folder = self._folder, None
        if folder is not None:
            shutil.rmtree(folder, ignore_errors=True)
