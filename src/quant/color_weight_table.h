#pragma once
// The conversion's dense colour histogram: one weight per 24-bit RGB value.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/aligned_buffer.h"
#include "common/image_view.h"

namespace gifapi {

// 2^24 single-precision weights (64 MiB), index (R << 16) | (G << 8) | B.
struct ColorWeightTable {
  static constexpr size_t kEntries = size_t{1} << 24;
  // Weights are prepared for writing this many at a time (one 4 KiB page).
  static constexpr size_t kEntriesPerPage = 1024;
  float weights[kEntries];
  // Which groups of kEntriesPerPage weights have been prepared for writing;
  // any thread may mark one.
  std::atomic<uint8_t> prepared[kEntries / kEntriesPerPage];
};

struct ColorWeightTableDeleter {
  void operator()(ColorWeightTable* table) const noexcept;
};
using ColorWeightTablePtr = std::unique_ptr<ColorWeightTable, ColorWeightTableDeleter>;

// A zeroed table. Throws std::bad_alloc when the memory is not granted.
ColorWeightTablePtr NewColorWeightTable();

// Adds one frame, each pixel weighted by its local contrast. width and
// height are at least 1.
void AddFrameToHistogram(ColorWeightTable& table, ArgbView frame);

// AddFrameToHistogram in two halves: the frame's weights, pure work for any
// thread, and their sum into the table, which must come in frame order (the
// float sums depend on it). The weights are width x height floats.
AlignedArray<float> FrameWeights(ArgbView frame);
void AddFrameWeights(ColorWeightTable& table, ArgbView frame, const float* weights);

// A frame's weights grouped by the part of the table they go to. Parts own
// whole cache lines, spread over the colours, so the additions of different
// parts may run at once; a part's own stay in pixel order, which is all the
// float sums depend on.
struct PartedWeights {
  static constexpr size_t kParts = 16;
  struct Entry {
    uint32_t index;
    float weight;
  };
  AlignedArray<Entry> entries;                // part 0's, then part 1's, ...
  std::array<uint32_t, kParts + 1> starts{};  // part p is entries [starts[p], starts[p + 1])
};
size_t TablePartOf(uint32_t index);
// `opaqueOnly` leaves out the pixels of alpha 0 (of a flattened image).
PartedWeights PartFrameWeights(ArgbView frame, const float* weights, bool opaqueOnly = false);
// Adds part `part` of a frame; every part once gives AddFrameWeights' table.
void AddWeightPart(ColorWeightTable& table, const PartedWeights& weights, size_t part);

}  // namespace gifapi
