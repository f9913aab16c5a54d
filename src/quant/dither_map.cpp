#include <cstddef>

#include "quant/contrast_map.h"
#include "quant/float_planes.h"
#include "quant/float_map_filters.h"
#include "quant/histogram.h"
#include "quant/quant_dispatch.h"
#include "quant/remap_dithered.h"

namespace gifapi {

AlignedArray<float> BuildDitherMap(const ArgbBuffer& input) {
  const int32_t width = input.width;
  const int32_t height = input.height;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The map is plane 0 and comes back with the whole block: the noise and
  // scratch planes are dead from here on, and the block goes in one piece.
  FloatPlanes planes(3, count, /*orNull=*/true);
  if (!planes) return nullptr;
  float* edges = planes[0];
  float* noise = planes[1];
  float* scratch = planes[2];

  ComputeContrastMaps(ViewOf(input), noise, edges);
  FilterNoiseMap(noise, scratch, width, height);
  const FloatMapKernels& kernels = *ActiveQuantKernels().floatMap;
  const CrossRowFn opening[] = {kernels.minRow, kernels.maxRow};
  CrossFilterChain(opening, 2, edges, scratch, width, height);
  for (size_t k = 0; k < count; ++k) edges[k] = PickMin(noise[k], scratch[k]);
  return planes.Release();
}

}  // namespace gifapi
