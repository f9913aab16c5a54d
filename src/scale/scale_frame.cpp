/*
 * Scales into a newly allocated frame and zeroes it whenever the scaler reports failure or skips
 * writing.
 */
#include "scale/scale_frame.h"

#include <algorithm>

#include "scale/scale_image.h"

namespace gifapi {

ArgbBuffer ScaleToNewFrame(ArgbView source, int32_t dstWidth, int32_t dstHeight, int32_t mode) {
  ArgbBuffer frame = ArgbBuffer::Allocate(dstWidth, dstHeight);
  // The -1 is the Keys cubic a; modes other than 2 and 3 ignore it.
  const Status scaled = ScaleImage(source, ViewOf(frame), mode, -1.0f);
  if (!scaled.ok() || ScaleLeavesDestinationUnwritten(mode, source.width, source.height, dstWidth, dstHeight)) {
    std::fill_n(frame.pixels.get(), static_cast<size_t>(dstWidth) * static_cast<size_t>(dstHeight), 0u);
  }
  return frame;
}

}  // namespace gifapi
