#include <cstddef>

#include "quant/contrast_map.h"
#include "quant/histogram.h"

namespace gifapi {

// Both buffers come from AllocateAligned: running out of memory here is the
// quantizer's usual std::bad_alloc.
PixelWeightMap BuildPixelWeightMap(ArgbView image) {
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  PixelWeightMap map = AllocateAligned<float>(count);
  AlignedArray<float> scratch = AllocateAligned<float>(count);
  FillPixelWeightMap(image, map.get(), scratch.get());
  return map;
}

}  // namespace gifapi
