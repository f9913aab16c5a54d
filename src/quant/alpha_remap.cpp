#include <utility>

#include "quant/alpha_pixels.h"
#include "quant/error_diffusion.h"
#include "quant/nearest_map.h"
#include "quant/remap_dithered.h"

namespace gifapi {

namespace {

// Transparent pixels are holes; every other one is mapped as fully opaque.
// Alpha is never dithered: every pixel written is fully opaque or
// transparent, so only colour error travels.
struct FlattenedPixels {
  static constexpr bool kHoles = true;
  static constexpr bool kAlphaError = false;
  uint8_t holeIndex = 0;

  static bool IsHole(uint32_t pixel) { return (pixel >> 24) < kOpaqueAlphaThreshold; }

  template <class Find>
  uint32_t Map(uint32_t pixel, const FloatPixel& carried, float level, FloatPixel& d, Find find) const {
    const FloatPixel s = ToFloatPixel(pixel | 0xFF000000u);
    d.a = 1.0f;
    d.r = Clamp01(s.r + carried.r * level);
    d.g = Clamp01(s.g + carried.g * level);
    d.b = Clamp01(s.b + carried.b * level);
    return find(d);
  }
};

}  // namespace

void RemapDitheredWithTransparency(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette,
                                   uint8_t transparentIndex) {
  if (input.width <= 0 || input.height <= 0) return;
  const AlignedArray<float> ditherMap = BuildDitherMap(input);
  NearestMapPtr nearest = BuildNearestMap(palette);
  FlattenedPixels policy;
  policy.holeIndex = transparentIndex;
  DiffuseError(input, output, palette, *nearest, ditherMap.get(), policy);
  FreeNearestMap(std::move(nearest));
}

}  // namespace gifapi
