#include "quant/color_weight_table.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "quant/contrast_map.h"
#include "quant/float_planes.h"
#include "quant/streamed_weights.h"

namespace gifapi {

namespace {

// Neighbouring pixels rarely share a table line: asking for the line of a
// pixel a little ahead hides part of each miss.
constexpr ptrdiff_t kPrefetchAhead = 16;

inline void PrefetchForWrite(const float* p) { __builtin_prefetch(p, 1); }

}  // namespace

void ColorWeightTableDeleter::operator()(ColorWeightTable* table) const noexcept { std::free(table); }

// calloc hands out zero pages lazily: a converter costs memory only for the
// parts of the table its colours touch.
ColorWeightTablePtr NewColorWeightTable() {
  void* p = std::calloc(1, sizeof(ColorWeightTable));
  if (!p) throw std::bad_alloc();
  return ColorWeightTablePtr(static_cast<ColorWeightTable*>(p));
}

void AddFrameToHistogram(ColorWeightTable& table, ArgbView frame) {
  // Two whole float maps would cost twice a large frame's own pixels.
  if (int64_t{frame.width} * frame.height > kStreamedWeightsFrom) {
    AddFrameToHistogramStreamed(table, frame);
    return;
  }
  const FloatPlanes planes(2, static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
  FillPixelWeightMap(frame, planes[0], planes[1]);
  AddFrameWeights(table, frame, planes[0]);
}

AlignedArray<float> FrameWeights(ArgbView frame) {
  // Two blocks rather than one: the scratch plane is given back at once,
  // while the weights wait for their turn to be summed.
  const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  AlignedArray<float> weights = AllocateAligned<float>(count);
  const AlignedArray<float> scratch = AllocateAligned<float>(count);
  FillPixelWeightMap(frame, weights.get(), scratch.get());
  return weights;
}

void AddFrameWeights(ColorWeightTable& table, ArgbView frame, const float* weight) {
  float* weights = table.weights;
  const ptrdiff_t w = frame.width;
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint32_t* row = frame.Row(y);
    ptrdiff_t x = 0;
    for (; x + kPrefetchAhead < w; ++x) {
      PrefetchForWrite(&weights[row[x + kPrefetchAhead] & 0xFFFFFF]);
      weights[row[x] & 0xFFFFFF] += weight[x];
    }
    for (; x < w; ++x) weights[row[x] & 0xFFFFFF] += weight[x];
    weight += w;
  }
}

size_t TablePartOf(uint32_t index) {
  // The nibbles of the line number folded together: the colours of one
  // picture spread over every part.
  const uint32_t line = (index & 0xFFFFFF) >> 4;
  return (line ^ (line >> 4) ^ (line >> 8) ^ (line >> 12) ^ (line >> 16)) & (PartedWeights::kParts - 1);
}

PartedWeights PartFrameWeights(ArgbView frame, const float* weights) {
  const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  if (count > UINT32_MAX) throw std::bad_alloc();
  std::array<uint32_t, PartedWeights::kParts> sizes{};
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint32_t* row = frame.Row(y);
    for (int32_t x = 0; x < frame.width; ++x) ++sizes[TablePartOf(row[x])];
  }
  PartedWeights parted;
  parted.entries = AllocateAligned<PartedWeights::Entry>(count);
  for (size_t p = 0; p < PartedWeights::kParts; ++p) parted.starts[p + 1] = parted.starts[p] + sizes[p];
  std::array<uint32_t, PartedWeights::kParts> next{};
  std::copy(parted.starts.begin(), parted.starts.end() - 1, next.begin());
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint32_t* row = frame.Row(y);
    for (int32_t x = 0; x < frame.width; ++x)
      parted.entries[next[TablePartOf(row[x])]++] = {row[x] & 0xFFFFFF, *weights++};
  }
  return parted;
}

void AddWeightPart(ColorWeightTable& table, const PartedWeights& weights, size_t part) {
  float* cells = table.weights;
  const PartedWeights::Entry* entry = weights.entries.get();
  const ptrdiff_t end = weights.starts[part + 1];
  ptrdiff_t k = weights.starts[part];
  for (; k + kPrefetchAhead < end; ++k) {
    PrefetchForWrite(&cells[entry[k + kPrefetchAhead].index]);
    cells[entry[k].index] += entry[k].weight;
  }
  for (; k < end; ++k) cells[entry[k].index] += entry[k].weight;
}

}  // namespace gifapi
