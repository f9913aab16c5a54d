#include "quant/build_palette.h"

#include <utility>

#include "quant/histogram.h"
#include "quant/palette_search.h"

namespace gifapi {

namespace {

ColormapPtr PaletteOf(GridHistogramPtr histogram, ThreadPool* pool) {
  ColormapPtr map = FindBestPalette(*histogram, 0, 1.0f, nullptr, pool);
  RefinePalette(*histogram, *map, pool);
  histogram.reset();
  SortPalette(*map);
  return map;
}

}  // namespace

ColormapPtr BuildPalette(const ColorWeightTable& table, ThreadPool* pool) {
  return PaletteOf(MakeGridHistogram(table), pool);
}

ColormapPtr BuildPalette(ColorWeightTablePtr table, ThreadPool* pool) {
  return PaletteOf(MakeGridHistogram(std::move(table)), pool);
}

}  // namespace gifapi
