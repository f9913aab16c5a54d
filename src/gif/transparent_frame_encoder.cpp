#include "gif/transparent_frame_encoder.h"

#include <algorithm>
#include <cstring>

#include "gif/alpha_difference_mask.h"
#include "gif/frame_encoder.h"
#include "quant/alpha_pixels.h"

namespace gifapi {

namespace {

// A screen-sized copy of `frame` placed at (0, 0); transparent where the
// frame does not reach.
ArgbBuffer OnScreen(const ArgbBuffer& frame, int32_t width, int32_t height) {
  ArgbBuffer screen = ArgbBuffer::Allocate(width, height);
  const int32_t w = std::min(frame.width, width);
  const int32_t h = std::min(frame.height, height);
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = screen.Row(y);
    const int32_t copied = y < h ? w : 0;
    if (copied > 0) std::memcpy(row, frame.Row(y), static_cast<size_t>(copied) * 4);
    std::memset(row + copied, 0, static_cast<size_t>(width - copied) * 4);
  }
  return screen;
}

}  // namespace

void TransparentFrameEncoder::CoverForClearing(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  HeldFrame& held = *held_;
  int32_t oldW = 0, oldH = 0;
  if (held.indices.pixels) {
    oldW = held.indices.width;
    oldH = held.indices.height;
    left = std::min(left, held.left);
    top = std::min(top, held.top);
    right = std::max(right, held.left + oldW - 1);
    bottom = std::max(bottom, held.top + oldH - 1);
  }
  const int32_t w = right - left + 1;
  const int32_t h = bottom - top + 1;
  // The added area shows what was there before (transparent index) until the
  // frame is disposed of.
  IndexBuffer grown = IndexBuffer::Allocate(w, h);
  std::memset(grown.pixels.get(), kTransparentIndex, static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t i = 0; i < oldH; ++i) {
    std::memcpy(grown.pixels.get() + static_cast<size_t>(held.top - top + i) * static_cast<size_t>(w) +
                    static_cast<size_t>(held.left - left),
                held.indices.pixels.get() + static_cast<size_t>(i) * static_cast<size_t>(oldW),
                static_cast<size_t>(oldW));
  }
  held.indices = std::move(grown);
  held.left = left;
  held.top = top;
  held.disposal = kDisposalClear;
}

Status TransparentFrameEncoder::Write(const ArgbBuffer& frame, int64_t duration, const Colormap& palette) {
  if (!writer_.IsOpen()) return Status::Ok();
  const int32_t screenW = writer_.ScreenWidth();
  const int32_t screenH = writer_.ScreenHeight();
  if (screenW <= 0 || screenH <= 0) return Status::Ok();
  ArgbBuffer current = OnScreen(frame, screenW, screenH);

  // What the screen holds when `current` is drawn: the frame before, minus
  // what the held frame's disposal clears.
  ArgbBuffer cleared;
  const ArgbBuffer* shown = &shown_;
  if (!shown_.pixels) {
    cleared = OnScreen(ArgbBuffer{}, screenW, screenH);
    shown = &cleared;
  } else {
    const ChangeRect gone = VanishingRect(current, shown_);
    if (!gone.Empty()) {
      CoverForClearing(gone.left, gone.top, gone.right, gone.bottom);
      // Not read again: `current` takes its place below.
      cleared = std::move(shown_);
      const HeldFrame& held = *held_;
      for (int32_t i = 0; i < held.indices.height; ++i) {
        std::memset(cleared.Row(held.top + i) + held.left, 0, static_cast<size_t>(held.indices.width) * 4);
      }
      shown = &cleared;
    }
  }
  const Status written = Finish();

  HeldFrame next;
  next.delay = DelayOf(duration);
  ChangeRect rect;
  const DifferenceMask mask = MakeAlphaDifferenceMask(current, *shown, rect);
  if (!rect.Empty()) {
    const int32_t w = rect.right - rect.left + 1;
    const int32_t h = rect.bottom - rect.top + 1;
    next.indices = IndexBuffer::Allocate(w, h);
    RemapDitheredWithTransparency(CropFrame(current, rect.left, rect.top, w, h), next.indices, palette,
                                  kTransparentIndex);
    MarkUnchanged(mask.get(), screenW, rect.left, rect.top, next.indices);
    next.left = rect.left;
    next.top = rect.top;
  }
  held_ = std::move(next);
  shown_ = std::move(current);
  return written;
}

Status TransparentFrameEncoder::Finish() {
  if (!held_) return Status::Ok();
  const HeldFrame& held = *held_;
  Status written;
  if (held.indices.pixels) {
    written = writer_.PutFrame(held.indices.pixels.get(), held.left, held.top, held.indices.width, held.indices.height,
                               held.delay, held.disposal);
  } else {
    const uint8_t transparent = kTransparentIndex;
    written = writer_.PutFrame(&transparent, 0, 0, 1, 1, held.delay, kDisposalKeep);
  }
  held_.reset();
  return written;
}

}  // namespace gifapi
