// The streamed weights of large frames against the whole-map form: the same
// table, bit for bit, on awkward sizes, strides and the blur's edge cases.
#include "quant/streamed_weights.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace gifapi {
namespace {

TEST(StreamedWeights, GiveTheTableOfTheWholeMaps) {
  const struct {
    int32_t width, height, extraStride;
  } kSizes[] = {{1, 1, 0}, {2, 9, 1}, {9, 2, 0}, {6, 6, 3}, {7, 7, 0}, {8, 7, 2}, {7, 40, 0}, {33, 17, 5}, {64, 48, 0}};
  std::mt19937 random(11);
  const ColorWeightTablePtr whole = NewColorWeightTable();
  const ColorWeightTablePtr streamed = NewColorWeightTable();
  for (const auto& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    // Flat patches, edges and noise: every stage has something to do.
    const int32_t stride = size.width + size.extraStride;
    std::vector<uint32_t> pixels(static_cast<size_t>(stride) * size.height);
    for (int32_t y = 0; y < size.height; ++y)
      for (int32_t x = 0; x < stride; ++x) {
        const uint32_t patch = ((x / 5) * 7 + (y / 3) * 13) % 4;
        const uint32_t noise = random() % 3 == 0 ? random() & 0x0F0F0F : 0;
        pixels[static_cast<size_t>(y) * stride + x] = 0xFF000000u | ((patch * 0x3F2F1Fu) ^ noise);
      }
    // Twice, so that the second adds to what the first left.
    for (int pass = 0; pass < 2; ++pass) {
      AddFrameToHistogram(*whole, {pixels.data(), stride, size.width, size.height});
      AddFrameToHistogramStreamed(*streamed, {pixels.data(), stride, size.width, size.height});
    }
    for (const uint32_t p : pixels) {
      const size_t i = p & 0xFFFFFF;
      ASSERT_EQ(std::memcmp(&whole->weights[i], &streamed->weights[i], sizeof(float)), 0)
          << std::hex << i << ": " << whole->weights[i] << " vs " << streamed->weights[i];
    }
  }
}

}  // namespace
}  // namespace gifapi
