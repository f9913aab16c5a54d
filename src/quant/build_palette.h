#pragma once

#include "quant/color_weight_table.h"
#include "quant/colormap.h"

namespace gifapi {

class ThreadPool;

// The conversion's palette (1..255 entries) from its histogram table, which
// is only read. A pool shares out the work; the palette is the same.
ColormapPtr BuildPalette(const ColorWeightTable& table, ThreadPool* pool = nullptr);
// The same palette, the table freed as soon as its colours are listed: the
// search then runs without its 64 MiB.
ColormapPtr BuildPalette(ColorWeightTablePtr table, ThreadPool* pool = nullptr);

}  // namespace gifapi
