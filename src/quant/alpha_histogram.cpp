#include <cstddef>

#include "quant/alpha_pixels.h"
#include "quant/contrast_map.h"
#include "quant/float_planes.h"

namespace gifapi {

void AddOpaquePixelsToHistogram(ColorWeightTable& table, const ArgbBuffer& flattened) {
  const int32_t width = flattened.width;
  const int32_t height = flattened.height;
  const FloatPlanes planes(2, static_cast<size_t>(width) * static_cast<size_t>(height));
  FillPixelWeightMap(flattened.pixels.get(), flattened.stride / 4, width, height, planes[0], planes[1]);
  const float* weight = planes[0];
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = flattened.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      if (row[x] >> 24) table.weights[row[x] & 0xFFFFFF] += weight[x];
    }
    weight += width;
  }
}

bool AddStillToHistogram(ColorWeightTable& table, ArgbBuffer& image) {
  if (!HasTranslucentPixel(image)) {
    AddFrameToHistogram(table, image.pixels.get(), image.stride, image.width, image.height);
    return false;
  }
  FlattenAlpha(image);
  AddOpaquePixelsToHistogram(table, image);
  return true;
}

}  // namespace gifapi
