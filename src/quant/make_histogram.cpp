#include <cmath>
#include <cstring>

#include "quant/histogram.h"

namespace gifapi {

namespace {

constexpr size_t kBlockEntries = 16;  // one 64-byte line of the table

// True when all 16 weights of the block starting at `entry` are zero (of
// either sign). Whole lines are tested at once: most of a table is empty.
bool BlockIsZero(const float* entry) {
  uint64_t words[kBlockEntries / 2];
  std::memcpy(words, entry, sizeof(words));
  uint64_t any = 0;
  for (uint64_t word : words) any |= word;
  return (any & 0x7FFFFFFF7FFFFFFFull) == 0;
}

// Channel value of one byte: v / 255, and the gamma curve when the histogram
// is made for a gamma other than the internal one.
struct ChannelTable {
  float v[256];
  explicit ChannelTable(float gamma) {
    for (int i = 0; i < 256; ++i) {
      float value = static_cast<float>(i) / 255.0f;
      if (gamma != kInternalGamma) {
        const double exponent = static_cast<double>(kInternalGamma) / static_cast<double>(gamma);
        value = static_cast<float>(std::pow(static_cast<double>(value), exponent));
      }
      v[i] = value;
    }
  }
};

}  // namespace

HistogramPtr MakeHistogram(const ColorWeightTable& table, float gamma) {
  const float* weights = table.weights;
  constexpr size_t kEntries = ColorWeightTable::kEntries;

  // Zero entries are skipped: adding them would not change the sum.
  uint32_t count = 0;
  float sum = 0;
  for (size_t block = 0; block < kEntries; block += kBlockEntries) {
    if (BlockIsZero(weights + block)) continue;
    for (size_t i = block; i < block + kBlockEntries; ++i) {
      if (weights[i] != 0) {
        ++count;
        sum += weights[i];
      }
    }
  }

  auto histogram = std::make_unique<Histogram>();
  histogram->items = std::make_unique<HistogramItem[]>(count);
  histogram->totalPerceptualWeight = static_cast<double>(sum);
  histogram->size = count;

  const ChannelTable channel(gamma);
  HistogramItem* item = histogram->items.get();
  for (size_t block = 0; block < kEntries; block += kBlockEntries) {
    if (BlockIsZero(weights + block)) continue;
    for (size_t i = block; i < block + kBlockEntries; ++i) {
      const float weight = weights[i];
      if (weight == 0) continue;
      item->color.a = 1.0f;
      item->color.r = channel.v[(i >> 16) & 0xFF];
      item->color.g = channel.v[(i >> 8) & 0xFF];
      item->color.b = channel.v[i & 0xFF];
      item->adjustedWeight = weight;
      item->perceptualWeight = weight;
      ++item;
    }
  }
  return histogram;
}

void FreeHistogram(HistogramPtr histogram) { histogram.reset(); }

}  // namespace gifapi
