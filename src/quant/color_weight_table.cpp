#include "quant/color_weight_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "common/prepare_pages.h"
#include "quant/contrast_map.h"
#include "quant/float_planes.h"
#include "quant/streamed_weights.h"

namespace gifapi {

namespace {

// Neighbouring pixels rarely share a table line: asking for the line of a
// pixel a little ahead hides part of each miss.
constexpr ptrdiff_t kPrefetchAhead = 16;

// Asks for the line of a cell written soon, its page made writable first
// when no addition has prepared it yet.
inline void PrefetchForWrite(ColorWeightTable& table, uint32_t index) {
  std::atomic<uint8_t>& prepared = table.prepared[index / ColorWeightTable::kEntriesPerPage];
  if (prepared.load(std::memory_order_relaxed) == 0) {
    PreparePagesForWrite(table.weights + index / ColorWeightTable::kEntriesPerPage * ColorWeightTable::kEntriesPerPage,
                         ColorWeightTable::kEntriesPerPage * sizeof(float));
    prepared.store(1, std::memory_order_relaxed);
  }
  __builtin_prefetch(table.weights + index, 1);
}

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

namespace {

// Adds weight(k) to cells[index(k)] for k = 0 .. n-1, in that order. Where
// most neighbours share a colour (flat pictures), a run of one colour is
// summed in a register, the same additions in the same order, instead of
// each waiting for the store of the one before; elsewhere the test per
// addition would cost more than it saves.
constexpr ptrdiff_t kSampleStep = 8;

template <typename Index, typename Weight>
void AddInOrder(ColorWeightTable& table, ptrdiff_t n, Index index, Weight weight) {
  float* cells = table.weights;
  // One neighbour pair in kSampleStep tells which way.
  ptrdiff_t repeats = 0, pairs = 0;
  for (ptrdiff_t k = 1; k < n; k += kSampleStep, ++pairs) repeats += index(k) == index(k - 1) ? 1 : 0;
  ptrdiff_t k = 0;
  if (repeats * 2 <= pairs) {
    for (ptrdiff_t j = 0; j < std::min(n, kPrefetchAhead); ++j) PrefetchForWrite(table, index(j));
    for (; k + kPrefetchAhead < n; ++k) {
      PrefetchForWrite(table, index(k + kPrefetchAhead));
      cells[index(k)] += weight(k);
    }
    for (; k < n; ++k) cells[index(k)] += weight(k);
    return;
  }
  uint32_t at = index(0);
  PrefetchForWrite(table, at);
  float sum = cells[at];
  for (; k < n; ++k) {
    const uint32_t i = index(k);
    if (i != at) {
      cells[at] = sum;
      PrefetchForWrite(table, i);
      at = i;
      sum = cells[at];
    }
    sum += weight(k);
  }
  cells[at] = sum;
}

// Parts are added in pieces of this many entries, each choosing its way.
constexpr ptrdiff_t kPartPiece = 1024;

}  // namespace

void AddFrameWeights(ColorWeightTable& table, ArgbView frame, const float* weight) {
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint32_t* row = frame.Row(y);
    AddInOrder(
        table, frame.width, [row](ptrdiff_t x) { return row[x] & 0xFFFFFF; },
        [weight](ptrdiff_t x) { return weight[x]; });
    weight += frame.width;
  }
}

size_t TablePartOf(uint32_t index) {
  // The nibbles of the line number folded together: the colours of one
  // picture spread over every part.
  const uint32_t line = (index & 0xFFFFFF) >> 4;
  return (line ^ (line >> 4) ^ (line >> 8) ^ (line >> 12) ^ (line >> 16)) & (PartedWeights::kParts - 1);
}

namespace {

// The rows are cut into bands whose pixels are visited side by side: a run
// of one colour would otherwise make each count or store wait for the one
// before. visit(band, pixel, index) sees each band's pixels in order.
constexpr int32_t kBands = 4;

template <typename Visit>
void VisitByBands(ArgbView frame, Visit visit) {
  int32_t first[kBands + 1];
  for (int32_t b = 0; b <= kBands; ++b) first[b] = static_cast<int32_t>(int64_t{frame.height} * b / kBands);
  int32_t together = frame.height;
  for (int32_t b = 0; b < kBands; ++b) together = std::min(together, first[b + 1] - first[b]);
  const auto width = static_cast<size_t>(frame.width);
  for (int32_t r = 0; r < together; ++r) {
    const uint32_t* rows[kBands];
    size_t base[kBands];
    for (int32_t b = 0; b < kBands; ++b) {
      rows[b] = frame.Row(first[b] + r);
      base[b] = static_cast<size_t>(first[b] + r) * width;
    }
    for (size_t x = 0; x < width; ++x) {
      for (int32_t b = 0; b < kBands; ++b) visit(b, rows[b][x], base[b] + x);
    }
  }
  for (int32_t b = 0; b < kBands; ++b) {
    for (int32_t y = first[b] + together; y < first[b + 1]; ++y) {
      const uint32_t* row = frame.Row(y);
      for (size_t x = 0; x < width; ++x) visit(b, row[x], static_cast<size_t>(y) * width + x);
    }
  }
}

}  // namespace

PartedWeights PartFrameWeights(ArgbView frame, const float* weights, bool opaqueOnly) {
  constexpr size_t kParts = PartedWeights::kParts;
  const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  if (count > UINT32_MAX) throw std::bad_alloc();
  uint32_t next[kBands][kParts] = {};
  VisitByBands(frame, [&next, opaqueOnly](int32_t band, uint32_t pixel, size_t) {
    if (!opaqueOnly || (pixel >> 24) != 0) ++next[band][TablePartOf(pixel)];
  });
  // Each part holds its bands in order, so its entries stay in pixel order.
  PartedWeights parted;
  uint32_t at = 0;
  for (size_t p = 0; p < kParts; ++p) {
    parted.starts[p] = at;
    for (int32_t b = 0; b < kBands; ++b) at += std::exchange(next[b][p], at);
  }
  parted.starts[kParts] = at;
  parted.entries = AllocateAligned<PartedWeights::Entry>(count);
  PartedWeights::Entry* entries = parted.entries.get();
  VisitByBands(frame, [&next, entries, weights, opaqueOnly](int32_t band, uint32_t pixel, size_t i) {
    if (!opaqueOnly || (pixel >> 24) != 0) entries[next[band][TablePartOf(pixel)]++] = {pixel & 0xFFFFFF, weights[i]};
  });
  return parted;
}

void AddWeightPart(ColorWeightTable& table, const PartedWeights& weights, size_t part) {
  const ptrdiff_t end = weights.starts[part + 1];
  for (ptrdiff_t k = weights.starts[part]; k < end; k += kPartPiece) {
    const PartedWeights::Entry* entry = weights.entries.get() + k;
    AddInOrder(
        table, std::min(kPartPiece, end - k), [entry](ptrdiff_t i) { return entry[i].index; },
        [entry](ptrdiff_t i) { return entry[i].weight; });
  }
}

}  // namespace gifapi
