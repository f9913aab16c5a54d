#pragma once

#include "quant/color_weight_table.h"
#include "quant/colormap.h"

namespace gifapi {

class ThreadPool;

// The conversion's palette (1..255 entries) from its histogram table, which
// is only read. A pool shares out the work; the palette is the same.
ColormapPtr BuildPalette(const ColorWeightTable& table, ThreadPool* pool = nullptr);
// The same palette; the table is handed back while its colours are listed,
// so that the two never take their sum and the search runs without it.
ColormapPtr BuildPalette(ColorWeightTablePtr table, ThreadPool* pool = nullptr);

}  // namespace gifapi
