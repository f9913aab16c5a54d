#include "scale/axis_table.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace gifapi {

namespace {

// 2^-23: a raw sum at or below this is treated as no weight at all.
constexpr float kMinWeightSum = 1.1920929e-7f;

uint32_t EncodeFixed16(float weight) {
  // Saturating before rounding gives the same integer as rounding first,
  // and keeps huge values out of the float-to-integer conversion.
  const float clamped = std::clamp(weight * 32768.0f, -32768.0f, 32767.0f);
  const auto q = static_cast<int32_t>(std::nearbyint(clamped));  // ties to even
  const auto half = static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(q)));
  return half | (half << 16);
}

}  // namespace

void AppendTaps(AxisTable& table, WeightFormat format, int32_t first, const float* raw, int32_t count,
                bool vertical) {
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
  for (int32_t i = 0; i < kept; ++i) {
    const float w = weighted ? raw[i] * scale : 0.0f;
    cells[i] = format == WeightFormat::Float32 ? std::bit_cast<uint32_t>(w) : EncodeFixed16(w);
  }

  table.first.push_back(first);
  table.exactTaps.push_back(count);
  table.taps.push_back(kept);
}

}  // namespace gifapi
