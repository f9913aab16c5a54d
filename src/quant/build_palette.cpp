#include "quant/build_palette.h"

namespace gifapi {

// Placeholder until the palette search lands.
ColormapPtr BuildPalette(const ColorWeightTable&) { return NewColormap(1); }

}  // namespace gifapi
