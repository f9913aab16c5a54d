#include "quant/build_palette.h"

#include <utility>

#include "quant/histogram.h"
#include "quant/palette_search.h"

namespace gifapi {

ColormapPtr BuildPalette(const ColorWeightTable& table, ThreadPool* pool) {
  HistogramPtr histogram = MakeHistogram(table, kInternalGamma);
  ColormapPtr map = FindBestPalette(*histogram, 0, 1.0f, nullptr, pool);
  RefinePalette(*histogram, *map, pool);
  FreeHistogram(std::move(histogram));
  SortPalette(*map);
  return map;
}

}  // namespace gifapi
