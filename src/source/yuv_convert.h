#pragma once
// Decoded YUV video frames to 32-bit B, G, R, A pixels (BT.601, limited range).

#include <cstdint>

#include "platform/video_reader.h"

namespace gifapi {

// B in the lowest byte, then G, R, and alpha 255.
uint32_t YuvToBgra(int32_t y, int32_t u, int32_t v);

// Each reads `height` rows of a frame whose first plane has rows `srcStride`
// bytes apart and writes `width` pixels per row into rows `dstStride` bytes
// apart. The layouts (offsets from `src`, s = srcStride, h = height):
//  I420 (IYUV): Y, then U at s*h, then V at s*h + (s/2)*(h/2); chroma rows s/2.
//  YV12: Y, then V at s*h, then U at s*h + (s*h)/4; chroma rows s/2.
//  YUY2: rows of Y0 U Y1 V groups; pixels 2k and 2k+1 share group k's chroma.
// The caller has checked that the buffer holds FrameBytesNeeded bytes.
void ConvertI420(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint32_t* dst,
                 int32_t dstStride);
void ConvertYV12(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint32_t* dst,
                 int32_t dstStride);
void ConvertYUY2(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint32_t* dst,
                 int32_t dstStride);
// The one of the three that `subtype` names; false (nothing written) for
// any other subtype.
bool ConvertYuvFrame(platform::VideoSubtype subtype, const uint8_t* src, int32_t srcStride, int32_t width,
                     int32_t height, uint32_t* dst, int32_t dstStride);

}  // namespace gifapi
