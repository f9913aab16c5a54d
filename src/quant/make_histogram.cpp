#include <algorithm>
#include <bit>
#include <cstring>

#include "common/release_pages.h"
#include "quant/histogram.h"

namespace gifapi {

namespace {

constexpr size_t kBlockEntries = 16;  // one 64-byte line of the table
// Entries read before they are handed back: 2 MiB of the table.
constexpr size_t kConsumedRange = size_t{1} << 19;

// Bit k set when entry k of the 16 starting at `entry` is non-zero (a zero of
// either sign is no colour). Whole lines are tested at once, and the set bits
// are then walked without a branch per entry: most of a table is empty, and
// the rest is too mixed for branch prediction.
uint32_t NonZeroMask(const float* entry) {
  uint64_t words[kBlockEntries / 2];
  std::memcpy(words, entry, sizeof(words));
  uint64_t any = 0;
  for (uint64_t word : words) any |= word;
  if ((any & 0x7FFFFFFF7FFFFFFFull) == 0) return 0;
  uint32_t bits[kBlockEntries];
  std::memcpy(bits, entry, sizeof(bits));
  uint32_t mask = 0;
  for (size_t k = 0; k < kBlockEntries; ++k) mask |= static_cast<uint32_t>((bits[k] & 0x7FFFFFFFu) != 0) << k;
  return mask;
}

// The items of `table`, each made by `make(item, index, weight)`;
// `consumed(begin, end)` is told after each range of entries has been read
// for the last time.
template <typename Make, typename Consumed>
GridHistogramPtr ListColours(const ColorWeightTable& table, Make make, Consumed consumed) {
  const float* weights = table.weights;
  constexpr size_t kEntries = ColorWeightTable::kEntries;

  // Zero entries are skipped: adding them would not change the sum. Every
  // field of every item is written below.
  uint32_t count = 0;
  float sum = 0;
  for (size_t block = 0; block < kEntries; block += kBlockEntries) {
    for (uint32_t mask = NonZeroMask(weights + block); mask != 0; mask &= mask - 1) {
      ++count;
      sum += weights[block + static_cast<size_t>(std::countr_zero(mask))];
    }
  }

  auto histogram = std::make_unique<GridHistogram>();
  histogram->items = AllocateItems(count);
  histogram->totalPerceptualWeight = static_cast<double>(sum);
  histogram->size = count;

  GridHistogramItem* item = histogram->items.get();
  for (size_t range = 0; range < kEntries; range += kConsumedRange) {
    for (size_t block = range; block < range + kConsumedRange; block += kBlockEntries) {
      for (uint32_t mask = NonZeroMask(weights + block); mask != 0; mask &= mask - 1) {
        const size_t i = block + static_cast<size_t>(std::countr_zero(mask));
        make(*item++, static_cast<uint32_t>(i), weights[i]);
      }
    }
    consumed(range, range + kConsumedRange);
  }
  return histogram;
}

void MakeGridItem(GridHistogramItem& item, uint32_t index, float weight) {
  item.rgb = index;
  item.adjustedWeight = weight;
  item.perceptualWeight = weight;
  item.sortValue = 0;
}

void KeepAll(size_t, size_t) {}

}  // namespace

GridHistogramPtr MakeGridHistogram(const ColorWeightTable& table) { return ListColours(table, MakeGridItem, KeepAll); }

GridHistogramPtr MakeGridHistogram(ColorWeightTablePtr table) {
  // The items grow as the table is read: each read range of the table goes
  // back to the system at once, so that the two never take their sum.
  float* weights = table->weights;
  GridHistogramPtr histogram = ListColours(*table, MakeGridItem, [weights](size_t begin, size_t end) {
    ReleasePages(weights + begin, (end - begin) * sizeof(float));
  });
  table.reset();
  return histogram;
}

}  // namespace gifapi
