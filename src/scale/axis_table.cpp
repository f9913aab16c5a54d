#include "scale/axis_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace gifapi {

namespace {

// 2^-23: a raw sum at or below this is treated as no weight at all.
constexpr float kMinWeightSum = 1.1920929e-7f;

struct Fixed16Weight {
  int32_t q;
  bool saturated;
};

Fixed16Weight ToFixed16(float weight) {
  // Saturating before rounding gives the same integer as rounding first,
  // and keeps huge values out of the float-to-integer conversion.
  const float scaled = weight * 32768.0f;
  const float clamped = std::clamp(scaled, -32768.0f, 32767.0f);
  const auto q = static_cast<int32_t>(std::nearbyint(clamped));  // ties to even
  return {q, scaled > 32767.5f || scaled < -32768.5f};
}

uint32_t Fixed16Cell(int32_t q) {
  const auto half = static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(q)));
  return half | (half << 16);
}

// A weight above 1 (an enlargement's edge run) saturates at 32767, and the
// run would then sum to well below 1: a flat image would get a darker edge.
// What saturation lost goes to the run's most negative tap, so that the run
// sums to exactly 32768. A run without a negative tap (a lone weight of 1
// stored as 32767) is left alone, and runs that never saturate (every
// reduction) keep their weights.
void RestoreSaturatedSum(int32_t* q, int32_t count) {
  int32_t sum = 0;
  int32_t lowest = -1;
  for (int32_t i = 0; i < count; ++i) {
    sum += q[i];
    if (q[i] < 0 && (lowest < 0 || q[i] < q[lowest])) lowest = i;
  }
  if (lowest < 0) return;
  q[lowest] = std::clamp(q[lowest] + (32768 - sum), -32768, 32767);
}

}  // namespace

void AppendTaps(AxisTable& table, WeightFormat format, int32_t first, const float* raw, int32_t count, bool vertical) {
  const int32_t padded = RoundUpToTapGroup(count);

  float lane[kTapGroup] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < padded; ++i) lane[i % kTapGroup] += raw[i];
  const float sum = (lane[0] + lane[2]) + (lane[1] + lane[3]);
  const bool weighted = sum > kMinWeightSum;
  const float scale = weighted ? RefinedReciprocal(sum) : 0.0f;

  const int32_t kept = vertical ? count : padded;
  const size_t start = table.weights.size();
  table.weights.resize(start + static_cast<size_t>(kept));
  uint32_t* cells = table.weights.data() + start;
  if (format == WeightFormat::Float32) {
    for (int32_t i = 0; i < kept; ++i) cells[i] = std::bit_cast<uint32_t>(weighted ? raw[i] * scale : 0.0f);
  } else {
    // The integer weights are worked out in the cells themselves; those past
    // `kept` (padding of a vertical table) count only towards saturation.
    auto* q = reinterpret_cast<int32_t*>(cells);
    bool saturated = false;
    for (int32_t i = 0; i < padded; ++i) {
      const Fixed16Weight w = ToFixed16(weighted ? raw[i] * scale : 0.0f);
      if (i < kept) q[i] = w.q;
      saturated = saturated || w.saturated;
    }
    if (saturated) RestoreSaturatedSum(q, count);
    for (int32_t i = 0; i < kept; ++i) cells[i] = Fixed16Cell(q[i]);
  }

  table.first.push_back(first);
  table.exactTaps.push_back(count);
  table.taps.push_back(kept);
}

}  // namespace gifapi
