/*
 * Feeds an image's colours into the weight table, choosing between the plain path for opaque
 * images and flattening followed by a sum over opaque pixels.
 */
#include "quant/alpha_pixels.h"

namespace gifapi {

void AddOpaquePixelsToHistogram(ColorWeightTable& table, const ArgbBuffer& flattened) {
  const int32_t width = flattened.width;
  const int32_t height = flattened.height;
  const AlignedArray<float> weights = FrameWeights(ViewOf(flattened));
  const float* weight = weights.get();
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = flattened.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      // The key is the 24-bit colour without alpha.
      if (row[x] >> 24) table.weights[row[x] & 0xFFFFFF] += weight[x];
    }
    // Weights are packed by width, independent of the image's row layout.
    weight += width;
  }
}

bool AddStillToHistogram(ColorWeightTable& table, ArgbBuffer& image) {
  if (!HasTranslucentPixel(image)) {
    AddFrameToHistogram(table, ViewOf(image));
    return false;
  }
  FlattenAlpha(image);
  AddOpaquePixelsToHistogram(table, image);
  return true;
}

}  // namespace gifapi
