#include <cstddef>
#include <vector>

#include "quant/alpha_pixels.h"
#include "quant/dither_noise.h"
#include "quant/histogram.h"
#include "quant/nearest_map.h"
#include "quant/remap_dithered.h"

namespace gifapi {

namespace {

void AddShare(FloatPixel& to, const FloatPixel& e, float k) {
  constexpr float kSixteenth = 1.0f / 16.0f;
  to.r += (e.r * k) * kSixteenth;
  to.g += (e.g * k) * kSixteenth;
  to.b += (e.b * k) * kSixteenth;
}

}  // namespace

void RemapDitheredWithTransparency(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette,
                                   uint8_t transparentIndex) {
  const int32_t width = input.width;
  const int32_t height = input.height;
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t w = width;
  const AlignedArray<float> ditherMap = BuildDitherMap(input);
  NearestMapPtr nearest = BuildNearestMap(palette);
  // Neighbouring pixels mostly fall to the same head, as in RemapDitheredWithMap.
  const FindNearestRunFn find = ActiveFindNearestRun();
  uint32_t head = 0;
  const ColormapItem* entries = palette.palette.get();

  // Entry c + 1 carries the error to column c; 0 and width + 1 catch what is
  // pushed past the edges. Alpha is never dithered: every pixel written is
  // fully opaque or transparent, so only colour error travels.
  std::vector<FloatPixel> current(static_cast<size_t>(w) + 2);
  std::vector<FloatPixel> next(static_cast<size_t>(w) + 2);
  SeedNoiseRow(current);

  bool leftToRight = true;
  for (int32_t y = 0; y < height; ++y) {
    for (FloatPixel& e : next) e = FloatPixel{};
    const uint32_t* src = input.Row(y);
    uint8_t* out = output.pixels.get() + y * w;
    const float* levels = ditherMap ? ditherMap.get() + y * w : nullptr;
    for (ptrdiff_t step = 0; step < w; ++step) {
      const ptrdiff_t x = leftToRight ? step : w - 1 - step;
      if ((src[x] >> 24) < kOpaqueAlphaThreshold) {
        // The error carried here is dropped, as past an edge of the image.
        out[x] = transparentIndex;
        continue;
      }
      const FloatPixel s = ToFloatPixel(src[x] | 0xFF000000u);
      const FloatPixel& carried = current[static_cast<size_t>(x) + 1];
      float level = levels ? levels[x] : kFallbackDitherLevel;
      FloatPixel d;
      d.a = 1.0f;
      d.r = Clamp01(s.r + carried.r * level);
      d.g = Clamp01(s.g + carried.g * level);
      d.b = Clamp01(s.b + carried.b * level);
      const uint32_t index = find(*nearest, d, 1.0f, &head);
      const FloatPixel& p = entries[index].color;
      FloatPixel e{0.0f, d.r - p.r, d.g - p.g, d.b - p.b};
      if (e.r * e.r + e.g * e.g + e.b * e.b > kLargeError) level *= 0.75f;
      const float colorWeight = (p.a + 3.0f) * 0.25f * level;
      e.r *= colorWeight;
      e.g *= colorWeight;
      e.b *= colorWeight;

      // Shares aimed at transparent pixels are never read.
      if (leftToRight) {
        AddShare(current[static_cast<size_t>(x) + 2], e, 7.0f);
        AddShare(next[static_cast<size_t>(x)], e, 3.0f);
        AddShare(next[static_cast<size_t>(x) + 1], e, 5.0f);
        AddShare(next[static_cast<size_t>(x) + 2], e, 1.0f);
      } else {
        AddShare(current[static_cast<size_t>(x)], e, 7.0f);
        AddShare(next[static_cast<size_t>(x)], e, 1.0f);
        AddShare(next[static_cast<size_t>(x) + 1], e, 5.0f);
        AddShare(next[static_cast<size_t>(x) + 2], e, 3.0f);
      }
      out[x] = static_cast<uint8_t>(index);
    }
    current.swap(next);
    leftToRight = !leftToRight;
  }
  FreeNearestMap(std::move(nearest));
}

}  // namespace gifapi
