#pragma once
// The list of distinct colours made from a ColorWeightTable when a palette is
// built, and the float-map filters shared by the weight map and the dither map.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "common/aligned_buffer.h"
#include "quant/color_weight_table.h"
#include "quant/colormap.h"

namespace gifapi {

struct HistogramItem {
  FloatPixel color;  // a is always 1
  float adjustedWeight = 0;
  float perceptualWeight = 0;
  float colorWeight = 0;
  uint32_t sortValue = 0;
};

// The items' storage is allocated unwritten: a list of millions of colours
// takes memory only as it is filled (the table it is made from is handed back
// meanwhile).
struct HistogramItemsFree {
  void operator()(HistogramItem* items) const noexcept { ::operator delete(items); }
};
using HistogramItems = std::unique_ptr<HistogramItem[], HistogramItemsFree>;
HistogramItems AllocateHistogramItems(size_t count);

struct Histogram {
  HistogramItems items;
  double totalPerceptualWeight = 0;
  uint32_t size = 0;
};

using HistogramPtr = std::unique_ptr<Histogram>;

// The float nearest to 0.45455, the quantizer's internal gamma.
inline constexpr float kInternalGamma = 0.45455f;

HistogramPtr MakeHistogram(const ColorWeightTable& table, float gamma);
// The same list, the table freed on the way: its memory goes back range by
// range as it is read.
HistogramPtr MakeHistogram(ColorWeightTablePtr table, float gamma);
void FreeHistogram(HistogramPtr histogram);

// width x height floats, row-major, 16-byte aligned, values in 0..1.
using PixelWeightMap = AlignedArray<float>;

PixelWeightMap BuildPixelWeightMap(const uint32_t* pixels, int32_t stridePixels, int32_t width, int32_t height);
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
