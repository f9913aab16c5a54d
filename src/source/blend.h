#pragma once
// The running blend of the source frames of one output interval.

#include <cstdint>

#include "common/argb_buffer.h"

namespace gifapi {

// For each byte of each pixel: blend += floor((frame - blend) * weight / 256),
// so the result lies between the two bytes. weight is 0..255.
void BlendInto(ArgbBuffer& blend, const uint32_t* frame, int32_t frameStride, int32_t weight);

// One row of `width` pixels. The plain form is the reference.
using BlendRowFn = void (*)(uint32_t* blend, const uint32_t* frame, int32_t width, int32_t weight);
void BlendRowScalar(uint32_t* blend, const uint32_t* frame, int32_t width, int32_t weight);
#if GIFAPI_HAVE_SSE2
void BlendRowSse2(uint32_t* blend, const uint32_t* frame, int32_t width, int32_t weight);
#endif

}  // namespace gifapi
