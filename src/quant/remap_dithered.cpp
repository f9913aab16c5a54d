#include "quant/remap_dithered.h"

#include <utility>

#include "quant/error_diffusion.h"
#include "quant/nearest_map.h"
#include "quant/quant_constants.h"

namespace gifapi {

namespace {

// Every pixel takes part; alpha is dithered like the colours, and a pixel
// whose wanted alpha is below what shows maps to the palette's nearest
// entry to full transparency.
struct OpaquePixels {
  static constexpr bool kHoles = false;
  static constexpr bool kAlphaError = true;
  uint32_t transparentIndex = 0;

  template <class Find>
  uint32_t Map(uint32_t pixel, const FloatPixel& carried, float level, FloatPixel& d, Find find) const {
    const FloatPixel s = ToFloatPixel(pixel);
    d.a = s.a + carried.a * level;
    d.r = Clamp01(s.r + carried.r * level);
    d.g = Clamp01(s.g + carried.g * level);
    d.b = Clamp01(s.b + carried.b * level);
    if (d.a < 0.0f) {
      d.a = 0.0f;
      return transparentIndex;
    }
    if (d.a > 1.0f) {
      d.a = 1.0f;
      return find(d);
    }
    return d.a < kMinVisibleAlpha ? transparentIndex : find(d);
  }
};

}  // namespace

void RemapDitheredWithMap(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette,
                          const float* ditherMap) {
  if (input.width <= 0 || input.height <= 0) return;
  NearestMapPtr nearest = BuildNearestMap(palette);
  OpaquePixels policy;
  policy.transparentIndex = static_cast<uint8_t>(FindNearest(*nearest, FloatPixel{}, 1.0f, nullptr));
  DiffuseError(input, output, palette, *nearest, ditherMap, policy);
  FreeNearestMap(std::move(nearest));
}

void RemapDithered(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette) {
  const AlignedArray<float> ditherMap = BuildDitherMap(input);
  RemapDitheredWithMap(input, output, palette, ditherMap.get());
}

}  // namespace gifapi
