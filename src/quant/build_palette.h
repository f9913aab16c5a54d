#pragma once

#include "quant/color_weight_table.h"
#include "quant/colormap.h"

namespace gifapi {

// The conversion's palette (1..255 entries) from its histogram table, which
// is only read.
ColormapPtr BuildPalette(const ColorWeightTable& table);

}  // namespace gifapi
