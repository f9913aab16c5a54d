#pragma once
// The list of distinct colours made from a ColorWeightTable when a palette is
// built, and the float-map filters shared by the weight map and the dither map.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "common/aligned_buffer.h"
#include "quant/color_weight_table.h"
#include "quant/colormap.h"

namespace gifapi {

// A colour of a table's list: opaque, on the 8-bit grid at the internal
// gamma, so its 24-bit index is its colour; a long video's millions of
// colours take 16 bytes each. The split's colour weight is not kept; it is
// computed again where it is read.
struct GridHistogramItem {
  uint32_t rgb = 0;  // the table's index, (R << 16) | (G << 8) | B
  float adjustedWeight = 0;
  float perceptualWeight = 0;
  uint32_t sortValue = 0;
};

// v / 255 for each byte, as the table's list has always had them.
inline constexpr auto kGridChannel = [] {
  struct Table {
    float v[256];
  } t{};
  for (int i = 0; i < 256; ++i) t.v[i] = static_cast<float>(i) / 255.0f;
  return t;
}();

inline FloatPixel ColorOf(const GridHistogramItem& item) {
  return {1.0f, kGridChannel.v[(item.rgb >> 16) & 0xFF], kGridChannel.v[(item.rgb >> 8) & 0xFF],
          kGridChannel.v[item.rgb & 0xFF]};
}

// The items' storage is allocated unwritten: a list of millions of colours
// takes memory only as it is filled (the table it is made from is handed back
// meanwhile).
struct HistogramItemsFree {
  void operator()(void* items) const noexcept { ::operator delete(items); }
};
using GridHistogramItems = std::unique_ptr<GridHistogramItem[], HistogramItemsFree>;

inline GridHistogramItems AllocateItems(size_t count) {
  // Items are plain aggregates: the storage holds them as they are written.
  return GridHistogramItems(
      static_cast<GridHistogramItem*>(::operator new(std::max<size_t>(count, 1) * sizeof(GridHistogramItem))));
}

struct GridHistogram {
  GridHistogramItems items;
  double totalPerceptualWeight = 0;
  uint32_t size = 0;
};

using GridHistogramPtr = std::unique_ptr<GridHistogram>;

// The table's colours in index order, zero entries left out.
GridHistogramPtr MakeGridHistogram(const ColorWeightTable& table);
// The same again, the table freed on the way: its memory goes back range by
// range as it is read.
GridHistogramPtr MakeGridHistogram(ColorWeightTablePtr table);

// width x height floats, row-major, 16-byte aligned, values in 0..1.
using PixelWeightMap = AlignedArray<float>;

PixelWeightMap BuildPixelWeightMap(ArgbView image);
void MaxFilter3(const float* src, float* dst, int32_t width, int32_t height);
void MinFilter3(const float* src, float* dst, int32_t width, int32_t height);
// Writes the transpose (width rows of height floats). width >= 7.
void TransposedBoxBlur(const float* src, float* dst, int32_t width, int32_t height);

// The plain conversion of a B, G, R, A pixel word to premultiplied floats.
inline FloatPixel ToFloatPixel(uint32_t p) {
  FloatPixel f;
  f.a = static_cast<float>(p >> 24) / 255.0f;
  f.r = (static_cast<float>((p >> 16) & 0xFF) / 255.0f) * f.a;
  f.g = (static_cast<float>((p >> 8) & 0xFF) / 255.0f) * f.a;
  f.b = (static_cast<float>(p & 0xFF) / 255.0f) * f.a;
  return f;
}

}  // namespace gifapi
