#include <cstddef>

#include "quant/contrast_map.h"
#include "quant/float_map_filters.h"
#include "quant/histogram.h"
#include "quant/remap_dithered.h"

namespace gifapi {

AlignedArray<float> BuildDitherMap(const ArgbBuffer& input) {
  const int32_t width = input.width;
  const int32_t height = input.height;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  AlignedArray<float> noise = TryAllocateAligned<float>(count);
  AlignedArray<float> edges = TryAllocateAligned<float>(count);
  AlignedArray<float> scratch = TryAllocateAligned<float>(count);
  if (!noise || !edges || !scratch) return nullptr;

  ComputeContrastMaps(input.pixels.get(), input.stride / 4, width, height, noise.get(), edges.get());
  FilterNoiseMap(noise.get(), scratch.get(), width, height);
  const FloatMapKernels& kernels = ChosenFloatMapKernels();
  const CrossRowFn opening[] = {kernels.minRow, kernels.maxRow};
  CrossFilterChain(opening, 2, edges.get(), scratch.get(), width, height);

  float* e = edges.get();
  const float* n = noise.get();
  const float* opened = scratch.get();
  for (size_t k = 0; k < count; ++k) e[k] = PickMin(n[k], opened[k]);
  return edges;
}

}  // namespace gifapi
