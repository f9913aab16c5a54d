"""The output size settled before a conversion starts, as gifconv settles
it: the default width, which never enlarges, and the warning before a huge
frame."""

from __future__ import annotations

from typing import List, Optional, Sequence, Tuple

from ._media_size import Size, shown_size
from ._options import DEFAULT_WIDTH, LARGE_FRAME_PIXELS

Crop = Optional[Tuple[int, int, int, int]]  # width, height, x, y


def _picture(path: str, crop: Crop) -> Optional[Size]:
    """The picture the output follows (the video, or the last image: the
    canvas), cropped when a crop is set."""
    shown = shown_size(path)
    if shown is None:
        return None
    return (crop[0], crop[1]) if crop else shown


def default_width(inputs: Sequence[str], video: bool, crop: Crop) -> Optional[int]:
    """540, or less where 540 would enlarge: a video's own (cropped) width;
    for still images the largest width up to 540 at which no image is
    enlarged to fit the canvas. None when no size is known."""
    if not inputs:
        return None
    sizing = inputs[0] if video else inputs[-1]
    canvas = _picture(sizing, crop)
    if canvas is None:
        return None
    canvas_width, canvas_height = canvas
    width = min(DEFAULT_WIDTH, canvas_width)
    if not video and not crop:
        # An image is not enlarged when the canvas is no wider than it, or no
        # taller: floor(W * canvas height / canvas width) <= its height.
        for path in inputs[:-1]:
            size = shown_size(path)
            if size is not None:
                tallest = ((size[1] + 1) * canvas_width - 1) // canvas_height
                width = min(width, max(size[0], tallest))
    return max(width, 1)


def _fit(size: Size, box_width: int, box_height: int) -> Size:
    width, height = size
    if box_height <= 0:
        return box_width, box_width * height // width
    if box_width <= 0:
        return max(box_height * width // height, 1), box_height
    if box_width * height <= box_height * width:
        return box_width, max(box_width * height // width, 1)
    return max(box_height * width // height, 1), box_height


def large_output_warning(
    inputs: List[str], video: bool, crop: Crop, keep_size: bool, width: Optional[int], height: Optional[int]
) -> Optional[str]:
    """What to say before a frame above 16 megapixels; None otherwise."""
    if not inputs:
        return None
    picture = _picture(inputs[0] if video else inputs[-1], crop)
    if picture is None:
        return None
    if not keep_size:
        picture = _fit(picture, width or (0 if height else DEFAULT_WIDTH), height or 0)
    pixels = picture[0] * picture[1]
    if pixels <= LARGE_FRAME_PIXELS:
        return None
    return (
        f"each frame of the GIF will be {picture[0]}x{picture[1]} ({(pixels + 500000) // 1000000} megapixels): "
        "the conversion may take long and need much memory and disk"
    )


def too_small(inputs: List[str], video: bool, width: Optional[int]) -> Optional[str]:
    """Why ``width`` leaves no picture (a height of 0 pixels); None when it
    does not."""
    sizing = inputs[-1] if inputs and not video else inputs[0] if inputs else None
    size = shown_size(sizing) if sizing and width else None
    if size is None or width is None or width * size[1] // size[0] > 0:
        return None
    return f"width {width} is too small for {sizing!r} ({size[0]}x{size[1]}): the height would be 0 pixels"
