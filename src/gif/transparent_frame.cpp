/*
 * Turns a flattened image into the indices of the rectangle that changed, in one step or two. If
 * no shown pixel vanishes, PrepareTransparentFrame draws the difference at once; otherwise it
 * stores both screens in againstCleared and leaves the indices null. RedrawAgainstCleared then
 * widens the frame before, blanks that box in the stored screen and draws against the result, so
 * it must run before the earlier frame is written.
 */
#include "gif/transparent_frame.h"

#include <algorithm>
#include <cstring>

#include "gif/alpha_difference_mask.h"
#include "gif/frame_encoder.h"
#include "quant/alpha_pixels.h"

namespace gifapi {

namespace {

// `current` as the rectangle that changed against `shown`.
void DrawChanges(PreparedFrame& frame, const ArgbBuffer& current, const ArgbBuffer& shown, const Colormap& palette) {
  ChangeRect rect;
  const DifferenceMask mask = MakeAlphaDifferenceMask(current, shown, rect);
  if (rect.Empty()) {
    PreparedFrame none = NothingNew(FrameKind::kTransparent, frame.delay);
    frame.indices = std::move(none.indices);
    frame.nothingNew = true;
    return;
  }
  const int32_t w = rect.right - rect.left + 1;
  const int32_t h = rect.bottom - rect.top + 1;
  frame.indices = IndexBuffer::Allocate(w, h);
  RemapDitheredWithTransparency(CropFrame(current, rect.left, rect.top, w, h), frame.indices, palette,
                                kTransparentIndex);
  // Comes after the remap, which fills the whole rectangle and would overwrite the marks.
  MarkUnchanged(mask.get(), current.width, rect.left, rect.top, frame.indices);
  frame.left = rect.left;
  frame.top = rect.top;
}

// Widens `held` over the box left..right x top..bottom and makes it clear
// its rectangle once shown.
void CoverForClearing(PreparedFrame& held, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int32_t oldW = 0, oldH = 0;
  if (!held.nothingNew) {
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
  // With old columns 10..19 and a box of 5..12, the new one is 5..19: 15 wide, each old row
  // starting at column 5.
  for (int32_t i = 0; i < oldH; ++i) {
    std::memcpy(grown.pixels.get() + static_cast<size_t>(held.top - top + i) * static_cast<size_t>(w) +
                    static_cast<size_t>(held.left - left),
                held.indices.pixels.get() + static_cast<size_t>(i) * static_cast<size_t>(oldW),
                static_cast<size_t>(oldW));
  }
  held.indices = std::move(grown);
  held.left = left;
  held.top = top;
  held.nothingNew = false;
  held.disposal = kDisposalClear;
}

}  // namespace

ArgbBuffer OnScreen(const ArgbBuffer& frame, int32_t width, int32_t height) {
  ArgbBuffer screen = ArgbBuffer::Allocate(width, height);
  const int32_t w = std::min(frame.width, width);
  const int32_t h = std::min(frame.height, height);
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = screen.Row(y);
    const int32_t copied = y < h ? w : 0;
    if (copied > 0) std::memcpy(row, frame.Row(y), static_cast<size_t>(copied) * 4);
    // Past the frame's right edge, and for whole rows below it, pixels become 0, which is alpha 0.
    std::memset(row + copied, 0, static_cast<size_t>(width - copied) * 4);
  }
  return screen;
}

PreparedFrame PrepareTransparentFrame(const ArgbBuffer& current, const ArgbBuffer& previous, uint16_t delay,
                                      const Colormap& palette, int32_t screenWidth, int32_t screenHeight) {
  PreparedFrame frame;
  frame.kind = FrameKind::kTransparent;
  frame.disposal = kDisposalKeep;
  frame.delay = delay;
  if (screenWidth <= 0 || screenHeight <= 0) return frame;
  ArgbBuffer onScreen = OnScreen(current, screenWidth, screenHeight);
  static const ArgbBuffer kEmpty;
  ArgbBuffer shown = OnScreen(previous.pixels ? previous : kEmpty, screenWidth, screenHeight);
  const ChangeRect vanishing = VanishingRect(onScreen, shown);
  if (vanishing.Empty()) {
    DrawChanges(frame, onScreen, shown, palette);
  } else {
    // The palette is kept by address, so it has to outlive the wait for RedrawAgainstCleared.
    frame.againstCleared = std::make_unique<PreparedFrame::AgainstCleared>(
        PreparedFrame::AgainstCleared{std::move(onScreen), std::move(shown), vanishing, &palette});
  }
  return frame;
}

void RedrawAgainstCleared(PreparedFrame* held, PreparedFrame& frame) {
  PreparedFrame::AgainstCleared& pending = *frame.againstCleared;
  if (held) {
    const ChangeRect& gone = pending.vanishing;
    CoverForClearing(*held, gone.left, gone.top, gone.right, gone.bottom);
    // Blanking the whole widened box, not just the vanished pixels, makes the opaque pixels of
    // current inside it count as changes, so they are drawn again.
    for (int32_t i = 0; i < held->indices.height; ++i) {
      std::memset(pending.shown.Row(held->top + i) + held->left, 0, static_cast<size_t>(held->indices.width) * 4);
    }
  }
  DrawChanges(frame, pending.current, pending.shown, *pending.palette);
  frame.againstCleared.reset();
}

}  // namespace gifapi
