#pragma once
// Histograms built by hand for the median-cut and palette-search tests.

#include <cstdint>
#include <vector>

#include "quant/histogram.h"

namespace gifapi::testing {

struct WeightedColor {
  uint32_t rgb;  // (R << 16) | (G << 8) | B
  float weight;
};

inline GridHistogramPtr MakeHandHistogram(const std::vector<WeightedColor>& colors) {
  auto h = std::make_unique<GridHistogram>();
  h->size = static_cast<uint32_t>(colors.size());
  h->items = AllocateItems(colors.size());
  float sum = 0;
  for (size_t i = 0; i < colors.size(); ++i) {
    h->items[i] = GridHistogramItem{};
    h->items[i].rgb = colors[i].rgb;
    h->items[i].adjustedWeight = h->items[i].perceptualWeight = colors[i].weight;
    sum += colors[i].weight;
  }
  h->totalPerceptualWeight = sum;
  return h;
}

// n distinct colours scattered over the cube, weights 1, 2 or 4.
inline GridHistogramPtr ScatteredHistogram(uint32_t n) {
  std::vector<WeightedColor> colors;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = i * 2654435761u;
    colors.push_back({(v & 0xFFFF00u) | (i & 0xFF), static_cast<float>(1u << (i % 3))});
  }
  return MakeHandHistogram(colors);
}

}  // namespace gifapi::testing
