/*
 * Turns colour weights into a finished palette: the table becomes a grid histogram, which is
 * searched, and the best palette found is refined and then sorted.
 */
#include "quant/build_palette.h"

#include <algorithm>
#include <utility>

#include "quant/histogram.h"
#include "quant/palette_search.h"

namespace gifapi {

namespace {

ColormapPtr PaletteOf(GridHistogramPtr histogram, ThreadPool* pool, uint32_t largest) {
  ColormapPtr map = SearchPalette(*histogram, pool, largest);
  histogram.reset();
  return map;
}

}  // namespace

ColormapPtr SearchPalette(GridHistogram& histogram, ThreadPool* pool, uint32_t largest) {
  // A request for 0 colours becomes 1, so the search has at least one entry to fill.
  largest = std::clamp<uint32_t>(largest, 1, kMaxPaletteColors);
  ColormapPtr map = FindBestPalette(histogram, 0, 1.0f, nullptr, pool, largest);
  RefinePalette(histogram, *map, pool);
  SortPalette(*map);
  return map;
}

ColormapPtr BuildPalette(const ColorWeightTable& table, ThreadPool* pool, uint32_t largest) {
  return PaletteOf(MakeGridHistogram(table), pool, largest);
}

// Takes over the table and hands it on to MakeGridHistogram, unlike the overload above.
ColormapPtr BuildPalette(ColorWeightTablePtr table, ThreadPool* pool, uint32_t largest) {
  return PaletteOf(MakeGridHistogram(std::move(table)), pool, largest);
}

}  // namespace gifapi
