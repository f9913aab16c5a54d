/*
 * Turns a frame into the palette indices of the rectangle to be written. An opaque frame goes from
 * difference mask to change rectangle, is clipped to the screen, remapped, and then has its
 * unchanged pixels made transparent; without a previous frame of the same size it is remapped
 * whole. PrepareFrame works from its arguments and leaves the writer alone, so the screen size has
 * to be passed in; WriteFrame joins it to PutPreparedFrame, which does the writing.
 */
#include "gif/frame_encoder.h"

#include <algorithm>
#include <cstring>

#include "gif/difference_mask.h"
#include "gif/transparent_frame.h"
#include "quant/remap_dithered.h"

namespace gifapi {

namespace {

IndexBuffer Remap(const ArgbBuffer& frame, int32_t left, int32_t top, int32_t w, int32_t h, const Colormap& palette) {
  IndexBuffer indices = IndexBuffer::Allocate(w, h);
  const bool whole = left == 0 && top == 0 && w == frame.width && h == frame.height;
  // The frame's own buffer is used directly when the rectangle covers it and its rows have no
  // padding (stride is in bytes, 4 per pixel). Otherwise a packed copy of the rectangle is
  // remapped.
  if (whole && frame.stride == frame.width * 4) {
    RemapDithered(frame, indices, palette);
  } else {
    RemapDithered(CropFrame(frame, left, top, w, h), indices, palette);
  }
  return indices;
}

// The first frame, or one whose size differs from the frame before it: all
// of it that lies on the screen, at (0, 0), with no transparent pixel.
PreparedFrame PrepareWhole(const ArgbBuffer& current, uint16_t delay, const Colormap& palette, int32_t screenWidth,
                           int32_t screenHeight) {
  const int32_t w = std::min(current.width, screenWidth);
  const int32_t h = std::min(current.height, screenHeight);
  if (w <= 0 || h <= 0) return NothingNew(FrameKind::kOpaque, delay);
  PreparedFrame frame;
  frame.indices = Remap(current, 0, 0, w, h, palette);
  frame.delay = delay;
  return frame;
}

PreparedFrame PrepareOpaque(const ArgbBuffer& current, const ArgbBuffer& previous, uint16_t delay,
                            const Colormap& palette, int32_t screenWidth, int32_t screenHeight) {
  // The mask pairs pixels by position, so it needs equal sizes. MakeDifferenceMask returns null
  // for unequal ones, and MarkUnchanged below would read through that null.
  if (!previous.pixels || previous.width != current.width || previous.height != current.height) {
    return PrepareWhole(current, delay, palette, screenWidth, screenHeight);
  }

  ChangeRect rect;
  const DifferenceMask mask = MakeDifferenceMask(current, previous, rect);
  // Frames larger than the screen (kept at their own size) are clipped to it.
  rect.right = std::min(rect.right, screenWidth - 1);
  // Clipping can empty a rectangle that held changes: on a screen 100 wide, changes in columns 120
  // to 130 leave left = 120 and right = 99. Empty() looks at left alone, so the right and bottom
  // edges are compared as well.
  rect.bottom = std::min(rect.bottom, screenHeight - 1);
  if (rect.Empty() || rect.right < rect.left || rect.bottom < rect.top) return NothingNew(FrameKind::kOpaque, delay);

  const int32_t w = rect.right - rect.left + 1;
  const int32_t h = rect.bottom - rect.top + 1;
  PreparedFrame frame;
  frame.indices = Remap(current, rect.left, rect.top, w, h, palette);
  frame.left = rect.left;
  frame.top = rect.top;
  frame.delay = delay;
  // Has to follow the remap, which fills in an index for the unchanged pixels too. The mask covers
  // the full frame, hence its own row width and the rectangle's offset.
  MarkUnchanged(mask.get(), current.width, rect.left, rect.top, frame.indices);
  return frame;
}

}  // namespace

// A single transparent pixel stands in for the picture, so the frame still carries its delay and
// the animation keeps its timing.
PreparedFrame NothingNew(FrameKind kind, uint16_t delay) {
  PreparedFrame frame;
  frame.indices = IndexBuffer::Allocate(1, 1);
  frame.indices.pixels[0] = kTransparentIndex;
  frame.delay = delay;
  frame.kind = kind;
  frame.disposal = kind == FrameKind::kTransparent ? kDisposalKeep : kDisposalNone;
  frame.nothingNew = true;
  return frame;
}

PreparedFrame PrepareFrame(const ArgbBuffer& current, const ArgbBuffer& previous, int64_t duration,
                           const Colormap& palette, int32_t screenWidth, int32_t screenHeight, FrameKind kind) {
  const uint16_t delay = DelayOf(duration);
  if (kind == FrameKind::kTransparent) {
    return PrepareTransparentFrame(current, previous, delay, palette, screenWidth, screenHeight);
  }
  return PrepareOpaque(current, previous, delay, palette, screenWidth, screenHeight);
}

// The rectangle must lie inside the frame, as nothing here checks it; left counts pixels, while
// the copied length is in bytes.
ArgbBuffer CropFrame(const ArgbBuffer& frame, int32_t left, int32_t top, int32_t w, int32_t h) {
  ArgbBuffer crop = ArgbBuffer::Allocate(w, h);
  for (int32_t i = 0; i < h; ++i) {
    std::memcpy(crop.Row(i), frame.Row(top + i) + left, static_cast<size_t>(w) * 4);
  }
  return crop;
}

void MarkUnchanged(const uint8_t* mask, int32_t maskWidth, int32_t left, int32_t top, IndexBuffer& indices) {
  const auto w = static_cast<size_t>(indices.width);
  for (int32_t i = 0; i < indices.height; ++i) {
    const uint8_t* maskRow =
        mask + static_cast<size_t>(top + i) * static_cast<size_t>(maskWidth) + static_cast<size_t>(left);
    uint8_t* row = indices.pixels.get() + static_cast<size_t>(i) * w;
    for (size_t j = 0; j < w; ++j) {
      if (maskRow[j] == kMaskUnchanged) row[j] = kTransparentIndex;
    }
  }
}

Status PutPreparedFrame(GifWriter& writer, const PreparedFrame& frame) {
  return writer.PutFrame(frame.indices.pixels.get(), frame.left, frame.top, frame.indices.width, frame.indices.height,
                         frame.delay, frame.disposal, frame.codes.empty() ? nullptr : &frame.codes);
}

Status WriteFrame(GifWriter& writer, const ArgbBuffer& current, const ArgbBuffer& previous, int64_t duration,
                  const Colormap& palette) {
  // Tested before PrepareFrame, so no mask or remap is computed when there is no stream to take
  // it.
  if (!writer.IsOpen()) return Status::Ok();
  return PutPreparedFrame(
      writer, PrepareFrame(current, previous, duration, palette, writer.ScreenWidth(), writer.ScreenHeight()));
}

}  // namespace gifapi
