#include "quant/remap_dithered.h"

#include <cstddef>
#include <vector>

#include "quant/dither_noise.h"
#include "quant/histogram.h"
#include "quant/nearest_map.h"
#include "quant/quant_constants.h"

namespace gifapi {

namespace {

void AddShare(FloatPixel& to, const FloatPixel& e, float k) {
  constexpr float kSixteenth = 1.0f / 16.0f;
  to.a += (e.a * k) * kSixteenth;
  to.r += (e.r * k) * kSixteenth;
  to.g += (e.g * k) * kSixteenth;
  to.b += (e.b * k) * kSixteenth;
}

}  // namespace

void RemapDitheredWithMap(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette,
                          const float* ditherMap) {
  const int32_t width = input.width;
  const int32_t height = input.height;
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t w = width;

  NearestMapPtr nearest = BuildNearestMap(palette);
  const uint8_t transparentIndex = static_cast<uint8_t>(FindNearest(*nearest, FloatPixel{}, 1.0f, nullptr));
  // Neighbouring pixels mostly fall to the same head: the search is told
  // which one answered last.
  const FindNearestRunFn find = ActiveFindNearestRun();
  uint32_t head = 0;
  const ColormapItem* entries = palette.palette.get();
  // (a + 3) / 4 of every entry, the part of the colour weight that does not
  // depend on the pixel: looked up so that it leaves the serial chain.
  std::vector<float> colorWeightBase(palette.colors);
  for (uint32_t i = 0; i < palette.colors; ++i) colorWeightBase[i] = (entries[i].color.a + 3.0f) * 0.25f;

  // Entry c + 1 carries the error to column c; 0 and width + 1 catch what
  // is pushed past the edges and are never read.
  std::vector<FloatPixel> current(static_cast<size_t>(w) + 2);
  std::vector<FloatPixel> next(static_cast<size_t>(w) + 2);
  SeedNoiseRow(current);

  bool leftToRight = true;
  for (int32_t y = 0; y < height; ++y) {
    for (FloatPixel& e : next) e = FloatPixel{};
    const uint32_t* src = input.Row(y);
    uint8_t* out = output.pixels.get() + y * w;
    const float* levels = ditherMap ? ditherMap + y * w : nullptr;
    // The error carried to the pixel about to be visited, kept in registers:
    // only the pixel before it in this row adds to it (its 7/16 share), so
    // it always equals that error-row entry.
    FloatPixel carried = current[leftToRight ? 1 : w];
    for (ptrdiff_t step = 0; step < w; ++step) {
      const ptrdiff_t x = leftToRight ? step : w - 1 - step;
      const FloatPixel s = ToFloatPixel(src[x]);
      float level = levels ? levels[x] : kFallbackDitherLevel;

      FloatPixel d;
      d.a = s.a + carried.a * level;
      d.r = Clamp01(s.r + carried.r * level);
      d.g = Clamp01(s.g + carried.g * level);
      d.b = Clamp01(s.b + carried.b * level);

      uint32_t index;
      if (d.a < 0.0f) {
        d.a = 0.0f;
        index = transparentIndex;
      } else if (d.a > 1.0f) {
        d.a = 1.0f;
        index = find(*nearest, d, 1.0f, &head);
      } else if (d.a < kMinVisibleAlpha) {
        index = transparentIndex;
      } else {
        index = find(*nearest, d, 1.0f, &head);
      }
      const FloatPixel& p = entries[index].color;
      FloatPixel e{d.a - p.a, d.r - p.r, d.g - p.g, d.b - p.b};
      if (e.r * e.r + e.g * e.g + e.b * e.b + e.a * e.a > kLargeError) level *= 0.75f;
      e.a *= level;
      const float colorWeight = colorWeightBase[index] * level;
      e.r *= colorWeight;
      e.g *= colorWeight;
      e.b *= colorWeight;

      if (leftToRight) {
        carried = current[x + 2];
        AddShare(carried, e, 7.0f);
        current[x + 2] = carried;
        AddShare(next[x], e, 3.0f);
        AddShare(next[x + 1], e, 5.0f);
        AddShare(next[x + 2], e, 1.0f);
      } else {
        carried = current[x];
        AddShare(carried, e, 7.0f);
        current[x] = carried;
        AddShare(next[x], e, 1.0f);
        AddShare(next[x + 1], e, 5.0f);
        AddShare(next[x + 2], e, 3.0f);
      }
      out[x] = static_cast<uint8_t>(index);  // last: a byte store may alias the floats above
    }
    current.swap(next);
    leftToRight = !leftToRight;
  }
  FreeNearestMap(std::move(nearest));
}

void RemapDithered(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette) {
  const AlignedArray<float> ditherMap = BuildDitherMap(input);
  RemapDitheredWithMap(input, output, palette, ditherMap.get());
}

}  // namespace gifapi
