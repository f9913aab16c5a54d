#pragma once

#include "quant/color_weight_table.h"
#include "quant/colormap.h"
#include "quant/histogram.h"

namespace gifapi {

class ThreadPool;

// The conversion's palette (1..`largest` entries, at most 255) from its
// histogram table, which is only read. A pool shares out the work; the
// palette is the same.
ColormapPtr BuildPalette(const ColorWeightTable& table, ThreadPool* pool = nullptr, uint32_t largest = 255);
// The same palette; the table is handed back while its colours are listed,
// so that the two never take their sum and the search runs without it.
ColormapPtr BuildPalette(ColorWeightTablePtr table, ThreadPool* pool = nullptr, uint32_t largest = 255);
// The same search on a list already made; it leaves the list reordered and
// reweighed (RestoreGridHistogram undoes that).
ColormapPtr SearchPalette(GridHistogram& histogram, ThreadPool* pool = nullptr, uint32_t largest = 255);

}  // namespace gifapi
