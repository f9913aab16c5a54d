/*
 * Mixes a frame into the running blend in place, byte by byte, each row going through the kernel
 * the dispatcher supplies.
 */
#include "source/blend.h"

#include <cstddef>

#include "source/source_dispatch.h"

namespace gifapi {

void BlendRowScalar(uint32_t* blend, const uint32_t* frame, int32_t width, int32_t weight) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t b = blend[x];
    const uint32_t f = frame[x];
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int32_t bb = static_cast<int32_t>((b >> shift) & 0xFF);
      const int32_t fb = static_cast<int32_t>((f >> shift) & 0xFF);
      // An arithmetic shift is the floor of the division, also when negative.
      const int32_t moved = bb + (((fb - bb) * weight) >> kBlendWeightShift);
      // No mask is needed: with weight 0..255 the result stays between the two bytes. For bb = 10,
      // fb = 0, weight = 1, -10 >> 8 is -1, giving 9.
      out |= static_cast<uint32_t>(moved) << shift;
    }
    blend[x] = out;
  }
}

void BlendInto(ArgbBuffer& blend, ArgbView frame, int32_t weight) {
  const BlendRowFn blendRow = ActiveSourceKernels().blendRow;
  for (int32_t y = 0; y < blend.height; ++y) {
    blendRow(blend.Row(y), frame.Row(y), blend.width, weight);
  }
}

}  // namespace gifapi
