#include "quant/build_palette.h"

#include <utility>

#include "quant/histogram.h"
#include "quant/palette_search.h"

namespace gifapi {

namespace {

ColormapPtr PaletteOf(HistogramPtr histogram, ThreadPool* pool) {
  ColormapPtr map = FindBestPalette(*histogram, 0, 1.0f, nullptr, pool);
  RefinePalette(*histogram, *map, pool);
  FreeHistogram(std::move(histogram));
  SortPalette(*map);
  return map;
}

}  // namespace

ColormapPtr BuildPalette(const ColorWeightTable& table, ThreadPool* pool) {
  return PaletteOf(MakeHistogram(table, kInternalGamma), pool);
}

ColormapPtr BuildPalette(ColorWeightTablePtr table, ThreadPool* pool) {
  return PaletteOf(MakeHistogram(std::move(table), kInternalGamma), pool);
}

}  // namespace gifapi
