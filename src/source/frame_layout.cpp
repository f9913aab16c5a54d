/*
 * Computes how far into a buffer a frame's reads extend, from its subtype, stride and size, with
 * -1 for a layout it cannot accept.
 */
#include "source/frame_layout.h"

#include <algorithm>

namespace gifapi {

using platform::VideoSubtype;

int64_t FrameBytesNeeded(VideoSubtype subtype, int64_t stride, int64_t width, int64_t height) {
  if (stride <= 0 || width <= 0 || height <= 0) return -1;
  switch (subtype) {
    case VideoSubtype::RGB32:
      if (stride < width * 4 || stride % 4 != 0) return -1;
      // The last row counts without its padding: stride 16, width 3, height 2 need 16 + 12 = 28
      // bytes.
      return (height - 1) * stride + width * 4;
    case VideoSubtype::YUY2: {
      const int64_t rowBytes = (width + 1) / 2 * 4;
      if (stride < rowBytes) return -1;
      return (height - 1) * stride + rowBytes;
    }
    case VideoSubtype::IYUV:
    case VideoSubtype::YV12: {
      if (stride < width) return -1;
      const int64_t luma = stride * height;
      const int64_t firstChroma = luma;
      // The second plane's start differs when sizes are odd: stride 6, height 3 give 18 + 3 * 1 =
      // 21 for IYUV but 18 + 18 / 4 = 22 for YV12.
      const int64_t secondChroma = subtype == VideoSubtype::IYUV ? luma + (stride / 2) * (height / 2) : luma + luma / 4;
      // Last chroma byte read: row (height - 1) / 2, column (width - 1) / 2.
      const int64_t lastInPlane = (height - 1) / 2 * (stride / 2) + (width - 1) / 2 + 1;
      return std::max({luma, firstChroma + lastInPlane, secondChroma + lastInPlane});
    }
    case VideoSubtype::None:
      break;
  }
  return -1;
}

}  // namespace gifapi
