#include "scale/scale_frame.h"

#include <algorithm>

#include "scale/scale_image.h"

namespace gifapi {

ArgbBuffer ScaleToNewFrame(const uint32_t* srcPixels, int32_t srcStride, int32_t srcWidth, int32_t srcHeight,
                           int32_t dstWidth, int32_t dstHeight, int32_t mode) {
  ArgbBuffer frame = ArgbBuffer::Allocate(dstWidth, dstHeight);
  if (ScaleLeavesDestinationUnwritten(mode, srcWidth, srcHeight, dstWidth, dstHeight)) {
    std::fill_n(frame.pixels.get(), static_cast<size_t>(dstWidth) * static_cast<size_t>(dstHeight), 0u);
  }
  ScaleImage(srcPixels, srcStride, srcWidth, srcHeight, frame.pixels.get(), frame.stride, dstWidth, dstHeight, mode,
             -1.0f);
  return frame;
}

}  // namespace gifapi
