// The plain forms of the passes: the reference for every faster form.

#include <algorithm>
#include <bit>
#include <cmath>

#include "scale/pass_arithmetic.h"
#include "scale/passes.h"

namespace gifapi {

namespace {

// The pixel function is a template argument, so each instantiation has the VerticalPassFn
// signature and can sit directly in the PassKernels table.
template <uint32_t (*Pixel)(const uint32_t*, ptrdiff_t, int32_t, const uint32_t*)>
void VerticalPass(const uint32_t* src, ptrdiff_t srcStridePixels, int32_t srcWidth, int32_t first, int32_t taps,
                  const uint32_t* weights, uint32_t* row) {
  const uint32_t* base = src + static_cast<ptrdiff_t>(first) * srcStridePixels;
  for (int32_t x = 0; x < srcWidth; ++x) row[x] = Pixel(base + x, srcStridePixels, taps, weights);
}

// The weights of all columns lie back to back, so the pointer moves on by each column's own tap
// count and columns must be taken in order from 0.
void HorizontalPassFloat32(const uint32_t* row, const AxisTable& table, int32_t dstWidth, uint32_t* dst) {
  const uint32_t* weights = table.weights.data();
  for (int32_t k = 0; k < dstWidth; ++k) {
    const uint32_t* pixels = row + table.first[k];
    const int32_t taps = table.taps[k];
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t t = 0; t < taps; ++t) {
      const float w = std::bit_cast<float>(weights[t]);
      // Float addition depends on order, so the sum must stay one chain in tap order to match the
      // SSE2 bytes.
      for (int c = 0; c < 4; ++c) acc[c] += static_cast<float>(Channel(pixels[t], c)) * w;
    }
    weights += taps;
    dst[k] = PackFloat32(acc);
  }
}

void HorizontalPassFixed16(const uint32_t* row, const AxisTable& table, int32_t dstWidth, uint32_t* dst) {
  const uint32_t* weights = table.weights.data();
  for (int32_t k = 0; k < dstWidth; ++k) {
    const uint32_t* pixels = row + table.first[k];
    const int32_t taps = table.taps[k];
    // Four partial sums stand for the four lanes of a register, because saturating sums depend on
    // grouping. Terms 16000, 16000, 16000, -16000 give 32000 here, but one running sum would clip
    // at 32767 and end at 16767.
    int32_t lane[kTapGroup][4] = {};  // [tap position mod kTapGroup][channel]
    for (int32_t t = 0; t < taps; ++t) {
      const int32_t q = CellWeight(weights[t]);
      for (int c = 0; c < 4; ++c)
        lane[t % kTapGroup][c] = AddSaturate16(lane[t % kTapGroup][c], FixedTerm(Channel(pixels[t], c), q));
    }
    weights += taps;
    int32_t acc[4];
    for (int c = 0; c < 4; ++c)
      acc[c] = AddSaturate16(AddSaturate16(lane[0][c], lane[2][c]), AddSaturate16(lane[1][c], lane[3][c]));
    dst[k] = PackFixed16(acc);
  }
}

}  // namespace

// The initialisers are positional and must follow the field order of PassKernels.
const PassKernels& ScalarPassKernels() {
  static const PassKernels kernels{VerticalPass<VerticalPixelFloat32>, VerticalPass<VerticalPixelFixed16>,
                                   HorizontalPassFloat32, HorizontalPassFixed16};
  return kernels;
}

}  // namespace gifapi
