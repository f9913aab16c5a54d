#pragma once
// The serpentine error diffusion behind both dithered remaps, written once
// over a pixel policy (compiled in, no call per pixel).
//
// A policy `P` has:
//   static constexpr bool kHoles;       pixels that take no part exist
//   static constexpr bool kAlphaError;  alpha error travels too
//   bool IsHole(uint32_t pixel) const;  (when kHoles)
//   uint8_t holeIndex;                  the index a hole gets (when kHoles)
//   template <class Find>
//   uint32_t Map(uint32_t pixel, const FloatPixel& carried, float level, FloatPixel& d, Find find) const;
//     the wanted colour `d` (pixel plus carried error at `level`) and its
//     palette index; find(d) is the nearest entry.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/argb_buffer.h"
#include "quant/colormap.h"
#include "quant/dither_noise.h"
#include "quant/histogram.h"
#include "quant/nearest_map.h"

namespace gifapi {

namespace diffusion {

template <bool kAlpha>
inline void AddShare(FloatPixel& to, const FloatPixel& e, float k) {
  constexpr float kSixteenth = 1.0f / 16.0f;
  if constexpr (kAlpha) to.a += (e.a * k) * kSixteenth;
  to.r += (e.r * k) * kSixteenth;
  to.g += (e.g * k) * kSixteenth;
  to.b += (e.b * k) * kSixteenth;
}

}  // namespace diffusion

// Maps every pixel of `input` to an index in `output` (allocated at the
// input's size), rows alternating direction; `ditherMap` (width x height
// levels, null: kFallbackDitherLevel everywhere) scales the error each pixel
// takes and passes on.
template <class P>
void DiffuseError(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette, const NearestMap& nearest,
                  const float* ditherMap, const P& policy) {
  constexpr bool kAlpha = P::kAlphaError;
  const ptrdiff_t w = input.width;
  // Neighbouring pixels mostly fall to the same head: the search is told
  // which one answered last.
  const FindNearestRunFn findRun = ActiveFindNearestRun();
  uint32_t head = 0;
  const auto find = [&](const FloatPixel& d) { return findRun(nearest, d, 1.0f, &head); };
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
  for (int32_t y = 0; y < input.height; ++y) {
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
      if constexpr (P::kHoles) {
        if (policy.IsHole(src[x])) {
          // The error carried here is dropped, as past an edge of the image;
          // shares aimed at holes are never read.
          out[x] = policy.holeIndex;
          carried = current[leftToRight ? x + 2 : x];
          continue;
        }
      }
      float level = levels ? levels[x] : kFallbackDitherLevel;
      FloatPixel d;
      const uint32_t index = policy.Map(src[x], carried, level, d, find);
      const FloatPixel& p = entries[index].color;
      FloatPixel e{kAlpha ? d.a - p.a : 0.0f, d.r - p.r, d.g - p.g, d.b - p.b};
      if (e.r * e.r + e.g * e.g + e.b * e.b + e.a * e.a > kLargeError) level *= 0.75f;
      if constexpr (kAlpha) e.a *= level;
      const float colorWeight = colorWeightBase[index] * level;
      e.r *= colorWeight;
      e.g *= colorWeight;
      e.b *= colorWeight;

      if (leftToRight) {
        carried = current[x + 2];
        diffusion::AddShare<kAlpha>(carried, e, 7.0f);
        current[x + 2] = carried;
        diffusion::AddShare<kAlpha>(next[x], e, 3.0f);
        diffusion::AddShare<kAlpha>(next[x + 1], e, 5.0f);
        diffusion::AddShare<kAlpha>(next[x + 2], e, 1.0f);
      } else {
        carried = current[x];
        diffusion::AddShare<kAlpha>(carried, e, 7.0f);
        current[x] = carried;
        diffusion::AddShare<kAlpha>(next[x], e, 1.0f);
        diffusion::AddShare<kAlpha>(next[x + 1], e, 5.0f);
        diffusion::AddShare<kAlpha>(next[x + 2], e, 3.0f);
      }
      out[x] = static_cast<uint8_t>(index);  // last: a byte store may alias the floats above
    }
    current.swap(next);
    leftToRight = !leftToRight;
  }
}

}  // namespace gifapi
