#include <cstddef>

#include "quant/contrast_map.h"
#include "quant/histogram.h"

namespace gifapi {

// Both buffers come from AllocateAligned: running out of memory here is the
// quantizer's usual std::bad_alloc.
PixelWeightMap BuildPixelWeightMap(const uint32_t* pixels, int32_t stridePixels, int32_t width, int32_t height) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  PixelWeightMap map = AllocateAligned<float>(count);
  AlignedArray<float> scratch = AllocateAligned<float>(count);
  FillPixelWeightMap({pixels, stridePixels, width, height}, map.get(), scratch.get());
  return map;
}

}  // namespace gifapi
