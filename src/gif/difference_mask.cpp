/*
 * Marks which pixels of a frame changed and finds the box around them. MakeDifferenceMask hands
 * both frames to MakeMask; the steps kept here compare a row within a tolerance, turn isolated
 * unchanged pixels into changes and widen the rectangle. The row and clearing kernels sit in a
 * table, so ActiveGifKernels can put a faster form in their place.
 */
#include "gif/difference_mask.h"

#include <cstring>

#include "gif/gif_dispatch.h"
#include "gif/mask_builder.h"

namespace gifapi {

void ToleranceRowScalar(const uint32_t* current, const uint32_t* previous, uint8_t* mask, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t a = current[x];
    const uint32_t b = previous[x];
    bool same = true;
    for (int shift = 0; shift < 24; shift += 8) {
      // Both bytes become int before the subtraction, as the difference may be negative. With a
      // tolerance of 1, channels 100 and 101 match in either order, while 100 and 102 mark the
      // pixel as changed.
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      same = same && d >= -kChannelTolerance && d <= kChannelTolerance;
    }
    mask[x] = same ? kMaskUnchanged : kMaskChanged;
  }
}

namespace {

void ClearIsolatedPixelsScalar(uint8_t* mask, int32_t width, int32_t height) {
  if (width < 2 || height < 2) return;
  const size_t w = static_cast<size_t>(width);
  // In place, left to right and top to bottom; only the left, right,
  // upper-left and lower-right neighbours count. A pixel turns only when the
  // two later pixels that look back at it (its right and lower-right
  // neighbours) are changes already, so the scan order never alters the
  // result: the SSE2 form relies on that.
  for (int32_t y = 1; y < height - 1; ++y) {
    // The loops leave out the border because the test reads one row up and down and one column to
    // each side; the corners get their own rule afterwards.
    uint8_t* row = mask + static_cast<size_t>(y) * w;
    const uint8_t* above = row - w;
    const uint8_t* below = row + w;
    for (int32_t x = 1; x < width - 1; ++x) {
      if (row[x] == kMaskUnchanged && row[x + 1] == kMaskChanged && row[x - 1] == kMaskChanged &&
          above[x - 1] == kMaskChanged && below[x + 1] == kMaskChanged) {
        row[x] = kMaskChanged;
      }
    }
  }
  ClearIsolatedCorners(mask, width, height);
}

}  // namespace

void ClearIsolatedCorners(uint8_t* mask, int32_t width, int32_t height) {
  // With a width or height of 1, width - 2 or height - 2 would be negative and index outside the
  // mask.
  if (width < 2 || height < 2) return;
  const size_t w = static_cast<size_t>(width);
  auto at = [&](int32_t x, int32_t y) -> uint8_t& { return mask[static_cast<size_t>(y) * w + static_cast<size_t>(x)]; };
  auto corner = [&](int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (at(x, y) == kMaskUnchanged && at(x1, y1) == kMaskChanged && at(x2, y2) == kMaskChanged) at(x, y) = kMaskChanged;
  };
  const int32_t r = width - 1;
  const int32_t b = height - 1;
  corner(0, 0, 1, 0, 0, 1);
  corner(r, 0, width - 2, 0, width - 2, 1);
  corner(0, b, 1, b, 0, height - 2);
  corner(r, b, r, height - 2, width - 2, b);
}

const DifferenceMaskKernels& ScalarDifferenceMaskKernels() {
  static const DifferenceMaskKernels kernels{ToleranceRowScalar, ClearIsolatedPixelsScalar};
  return kernels;
}

void ClearIsolatedPixels(uint8_t* mask, int32_t width, int32_t height) {
  ActiveGifKernels().differenceMask->clearIsolated(mask, width, height);
}

// Keeps what rect already covers, so rect must come in as a real box or in its empty INT_MAX /
// INT_MIN state. A row of 255, 0, 255, 0, 255 gives x0 = 1 and last = 3.
void WidenChangeRect(const uint8_t* mask, int32_t width, int32_t height, ChangeRect& rect) {
  const size_t w = static_cast<size_t>(width);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = mask + static_cast<size_t>(y) * w;
    const void* first = std::memchr(row, kMaskChanged, w);
    if (!first) continue;
    // The backward scan needs no bound: memchr found a change in this row, so it stops there at
    // the latest.
    int32_t last = width - 1;
    while (row[last] != kMaskChanged) --last;
    const int32_t x0 = static_cast<int32_t>(static_cast<const uint8_t*>(first) - row);
    if (x0 < rect.left) rect.left = x0;
    if (last > rect.right) rect.right = last;
    if (y < rect.top) rect.top = y;
    if (y > rect.bottom) rect.bottom = y;
  }
}

DifferenceMask MakeDifferenceMask(const ArgbBuffer& current, const ArgbBuffer& previous, ChangeRect& rect) {
  return MakeMask(current, previous, rect, [](const uint32_t*, const uint32_t*, uint8_t*, int32_t) {});
}

}  // namespace gifapi
