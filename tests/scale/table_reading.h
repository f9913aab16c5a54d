#pragma once
// Reading AxisTable contents back in tests.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "scale/axis_table.h"

namespace gifapi::test {

// Offset of output pixel k's cells in `weights`.
inline size_t CellOffset(const AxisTable& t, size_t k) {
  size_t offset = 0;
  for (size_t i = 0; i < k; ++i) offset += static_cast<size_t>(t.taps[i]);
  return offset;
}

// Output pixel k's stored cells as floats (Float32).
inline std::vector<float> FloatWeights(const AxisTable& t, size_t k) {
  std::vector<float> w;
  const size_t at = CellOffset(t, k);
  for (int32_t i = 0; i < t.taps[k]; ++i) w.push_back(std::bit_cast<float>(t.weights[at + i]));
  return w;
}

// Output pixel k's stored cells as Q15 integers (Fixed16); both halves of a
// cell must agree.
inline std::vector<int32_t> FixedWeights(const AxisTable& t, size_t k) {
  std::vector<int32_t> w;
  const size_t at = CellOffset(t, k);
  for (int32_t i = 0; i < t.taps[k]; ++i) {
    const uint32_t cell = t.weights[at + i];
    EXPECT_EQ(cell & 0xFFFF, cell >> 16) << "cell " << i << " of pixel " << k;
    w.push_back(static_cast<int16_t>(cell & 0xFFFF));
  }
  return w;
}

}  // namespace gifapi::test
