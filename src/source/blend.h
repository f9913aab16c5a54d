#pragma once
// The running blend of the source frames of one output interval.

#include <cstdint>

#include "common/argb_buffer.h"
#include "common/image_view.h"

namespace gifapi {

// Weights are fractions of 1 << kBlendWeightShift.
inline constexpr int kBlendWeightShift = 8;

// For each byte of each pixel: blend += floor((frame - blend) * weight / 256),
// so the result lies between the two bytes. weight is 0..255.
void BlendInto(ArgbBuffer& blend, ArgbView frame, int32_t weight);

// One row of `width` pixels, in the plain reference form and the SSE2 form
// (chosen in source_dispatch.cpp).
using BlendRowFn = void (*)(uint32_t* blend, const uint32_t* frame, int32_t width, int32_t weight);
void BlendRowScalar(uint32_t* blend, const uint32_t* frame, int32_t width, int32_t weight);
// In builds with the fast forms only (see source_dispatch.h).
void BlendRowSse2(uint32_t* blend, const uint32_t* frame, int32_t width, int32_t weight);

}  // namespace gifapi
