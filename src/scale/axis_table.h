#pragma once
// The per-axis weight table of the resampler and AppendTaps, the one way a
// table builder adds an output pixel.

#include <cstdint>
#include <vector>

#include "scale/aligned_vector.h"

namespace gifapi {

// Float32: a cell holds the bits of a single-precision weight; the weights of
// one output pixel sum to 1.
// Fixed16: a cell holds a Q15 weight (32767 stands for 1) in both 16-bit
// halves, so that one 128-bit load of four cells gives each tap's weight to
// two 16-bit channel lanes of its pixel.
enum class WeightFormat { Float32, Fixed16 };

// The passes take cells and pixels in groups of kTapGroup (one 128-bit
// load): a horizontal table pads each output pixel's cells to a multiple of
// it, and the plain forms sum in the same lanes.
inline constexpr int32_t kTapGroup = 4;
template <typename T>
constexpr T RoundUpToTapGroup(T n) {
  return (n + T{kTapGroup} - 1) / T{kTapGroup} * T{kTapGroup};
}

struct AxisTable {
  std::vector<int32_t> first;       // first contributing source pixel, >= 0
  std::vector<int32_t> taps;        // cells stored (horizontal: exactTaps rounded up to kTapGroup)
  std::vector<int32_t> exactTaps;   // contributing source pixels
  AlignedVector<uint32_t> weights;  // each output pixel's `taps` cells, in output order
};

// Appends one output pixel: normalises `count` raw weights (the caller has
// zero-filled `raw` up to the next multiple of kTapGroup) and encodes them. The
// vertical table keeps exactly `count` cells per pixel, the horizontal one
// the padded count.
void AppendTaps(AxisTable& table, WeightFormat format, int32_t first, const float* raw, int32_t count, bool vertical);

// 1 / v as an estimate refined by one Newton-Raphson step, r' = 2r - (r*v)*r.
//
// The estimate is the correctly rounded quotient 1.0f / v rather than a
// hardware approximation such as rcpps, whose low bits differ between CPU
// makers: this keeps tables (and therefore output bytes) the same on every
// machine and in every code form. The refinement step is kept so that the
// result is what the refined estimate would give, which can differ from
// 1.0f / v in the last bit.
inline float RefinedReciprocal(float v) {
  const float r = 1.0f / v;
  return (r + r) - (r * v) * r;
}

}  // namespace gifapi
