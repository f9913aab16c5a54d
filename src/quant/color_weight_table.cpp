#include "quant/color_weight_table.h"

#include <cstdlib>
#include <new>

namespace gifapi {

void ColorWeightTableDeleter::operator()(ColorWeightTable* table) const noexcept { std::free(table); }

// calloc hands out zero pages lazily: a converter costs memory only for the
// parts of the table its colours touch.
ColorWeightTablePtr NewColorWeightTable() {
  void* p = std::calloc(1, sizeof(ColorWeightTable));
  if (!p) throw std::bad_alloc();
  return ColorWeightTablePtr(static_cast<ColorWeightTable*>(p));
}

// Placeholder until the histogram lands.
void AddFrameToHistogram(ColorWeightTable&, const uint32_t*, int32_t, int32_t, int32_t) {}

}  // namespace gifapi
