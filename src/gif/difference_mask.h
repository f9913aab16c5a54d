#pragma once
// Which pixels of a frame changed against the frame before it.

#include <climits>
#include <cstdint>
#include <memory>

#include "common/argb_buffer.h"

namespace gifapi {

inline constexpr uint8_t kMaskUnchanged = 255;
inline constexpr uint8_t kMaskChanged = 0;
// A pixel is unchanged while R, G and B each differ by at most this.
inline constexpr int kChannelTolerance = 1;

// Bounding box of the changed pixels, inclusive. With no change, left/top
// stay INT_MAX and right/bottom INT_MIN.
struct ChangeRect {
  int32_t left = INT_MAX;
  int32_t right = INT_MIN;
  int32_t top = INT_MAX;
  int32_t bottom = INT_MIN;

  bool Empty() const { return left == INT_MAX; }
};

// width x height bytes, row stride = width: 255 unchanged, 0 changed.
using DifferenceMask = std::unique_ptr<uint8_t[]>;

// The mask of `current` against `previous` and its ChangeRect; null (rect
// untouched) when the sizes differ.
DifferenceMask MakeDifferenceMask(const ArgbBuffer& current, const ArgbBuffer& previous, ChangeRect& rect);

// The kernels behind every mask (see gif/mask_builder.h), in their plain reference form and
// the SSE2 form (chosen in gif_dispatch.cpp), so that tests compare them.
//
// One mask row: 255 where R, G and B each differ by at most
// kChannelTolerance (alpha ignored).
using ToleranceRowFn = void (*)(const uint32_t* current, const uint32_t* previous, uint8_t* mask, int32_t width);
// Turns isolated unchanged pixels into changes, in place (interior and
// corners).
using ClearIsolatedFn = void (*)(uint8_t* mask, int32_t width, int32_t height);

struct DifferenceMaskKernels {
  ToleranceRowFn toleranceRow;
  ClearIsolatedFn clearIsolated;
};

const DifferenceMaskKernels& ScalarDifferenceMaskKernels();
// In builds with the fast forms only (see gif_dispatch.h).
const DifferenceMaskKernels& Sse2DifferenceMaskKernels();

// The plain tolerance row, which the fast form uses for its leftovers.
void ToleranceRowScalar(const uint32_t* current, const uint32_t* previous, uint8_t* mask, int32_t width);
// The corner rules alone (part of every form of clearIsolated).
void ClearIsolatedCorners(uint8_t* mask, int32_t width, int32_t height);
// The form MakeDifferenceMask uses.
void ClearIsolatedPixels(uint8_t* mask, int32_t width, int32_t height);
// Widens `rect` over every changed entry.
void WidenChangeRect(const uint8_t* mask, int32_t width, int32_t height, ChangeRect& rect);

}  // namespace gifapi
