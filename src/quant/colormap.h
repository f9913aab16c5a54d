#pragma once
// The quantizer's colour and palette records.

#include <cstdint>
#include <memory>

namespace gifapi {

// Premultiplied colour: r, g, b never exceed a.
struct FloatPixel {
  float a = 0;
  float r = 0;
  float g = 0;
  float b = 0;
};

struct ColormapItem {
  FloatPixel color;
  float popularity = 0;
};

// A palette of 1..255 entries; the index is the GIF palette index.
struct Colormap {
  std::unique_ptr<ColormapItem[]> palette;
  std::unique_ptr<Colormap> subset;  // a subset never has a subset of its own
  uint32_t colors = 0;

  ~Colormap() {
    palette.reset();  // palette first, then the subset, then the record
    subset.reset();
  }
};

using ColormapPtr = std::unique_ptr<Colormap>;

// `n` zeroed entries and no subset.
ColormapPtr NewColormap(uint32_t n);
void FreeColormap(ColormapPtr map);

}  // namespace gifapi
