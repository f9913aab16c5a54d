/*
 * Allocates zero-initialised palettes and frees them by resetting the owning pointer passed in.
 */
#include "quant/colormap.h"

namespace gifapi {

ColormapPtr NewColormap(uint32_t n) {
  auto map = std::make_unique<Colormap>();
  map->palette = std::make_unique<ColormapItem[]>(n);
  map->colors = n;
  return map;
}

void FreeColormap(ColormapPtr map) { map.reset(); }

}  // namespace gifapi
