#pragma once
// Histograms built by hand for the median-cut and palette-search tests.

#include <cstdint>
#include <vector>

#include "quant/histogram.h"

namespace gifapi::testing {

struct WeightedColor {
  FloatPixel color;
  float weight;
};

inline HistogramPtr MakeHandHistogram(const std::vector<WeightedColor>& colors) {
  auto h = std::make_unique<Histogram>();
  h->size = static_cast<uint32_t>(colors.size());
  h->items = AllocateHistogramItems(colors.size());
  float sum = 0;
  for (size_t i = 0; i < colors.size(); ++i) {
    h->items[i] = HistogramItem{};
    h->items[i].color = colors[i].color;
    h->items[i].adjustedWeight = h->items[i].perceptualWeight = colors[i].weight;
    sum += colors[i].weight;
  }
  h->totalPerceptualWeight = sum;
  return h;
}

// n distinct opaque colours on an 8-bit grid, weights 1, 2 or 4.
inline HistogramPtr GridHistogram(uint32_t n) {
  std::vector<WeightedColor> colors;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t v = i * 2654435761u;  // scatter over the cube
    colors.push_back({{1, ((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (i & 0xFF) / 255.0f},
                      static_cast<float>(1u << (i % 3))});
  }
  return MakeHandHistogram(colors);
}

}  // namespace gifapi::testing
