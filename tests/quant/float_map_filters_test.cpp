/*
 * Checks the cross-shaped max and min filters and the transposed box blur, first on small maps
 * with hand-worked answers, then by comparing two ways to the same result byte for byte. A fused
 * chain of filters must equal its stages run one map at a time, and the SSE2 and AVX2 kernels must
 * equal the scalar ones. Both comparisons draw seeded random maps over one shared list of sizes.
 */
#include "quant/float_map_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "common/kernel_forms.h"
#include "quant/histogram.h"
#include "quant/quant_dispatch.h"

namespace gifapi {
namespace {

TEST(TransposedBoxBlur, KnownRowsAndTransposedLayout) {
  // Row 0 is 1..7; row 1 is flat. Each output is the mean of positions
  // i-2 .. i+3, clamped to the row: the window leans right.
  const std::vector<float> src = {1, 2, 3, 4, 5, 6, 7, 6, 6, 6, 6, 6, 6, 6};
  // At i = 0 the clamped window reads 1, 1, 1, 2, 3, 4, so 12 / 6 = 2; at i = 6 it reads 5, 6, 7,
  // 7, 7, 7, so 39 / 6 = 6.5.
  const float expected[7] = {2.0f, 16.0f / 6.0f, 3.5f, 4.5f, 32.0f / 6.0f, 6.0f, 6.5f};
  std::vector<float> dst(14, -1.0f);
  TransposedBoxBlur(src.data(), dst.data(), 7, 2);
  for (int i = 0; i < 7; ++i) {
    // The output is two wide, one column per source row, so position i of row r lands at i * 2 +
    // r.
    EXPECT_EQ(dst[i * 2 + 0], expected[i]) << i;
    EXPECT_EQ(dst[i * 2 + 1], 6.0f) << i;
  }
}

TEST(CrossFilters, FivePointNeighbourhoodClampedAtTheBorder) {
  // A single peak spreads to its four neighbours only (not the diagonals);
  // a single pit spreads the same way under the min filter.
  const int w = 4, h = 3;
  std::vector<float> src(w * h, 0.0f), dst(w * h);
  // The peak sits in the first column, right after the end of row 0 in memory: a filter that read
  // past a row's end instead of clamping would raise index 3, which must stay 0.
  src[1 * w + 0] = 1.0f;
  MaxFilter3(src.data(), dst.data(), w, h);
  const std::vector<float> expectedMax = {1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(dst, expectedMax);
  for (float& v : src) v = 1.0f - v;
  MinFilter3(src.data(), dst.data(), w, h);
  for (int k = 0; k < w * h; ++k) EXPECT_EQ(dst[k], 1.0f - expectedMax[k]) << k;
}

// Random maps of awkward sizes, signed zeros included.
std::vector<float> RandomMap(std::mt19937& random, int w, int h) {
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  std::vector<float> map(static_cast<size_t>(w) * h);
  for (float& v : map) v = value(random);
  map[0] = -0.0f;
  if (map.size() > 1) map[1] = 0.0f;
  return map;
}

const int kAwkwardSizes[][2] = {{1, 1}, {1, 9},   {9, 1},   {2, 2},  {5, 3},  {6, 6},   {7, 7},  {8, 4},
                                {9, 5}, {13, 11}, {31, 17}, {64, 3}, {7, 64}, {33, 33}, {541, 7}};

// Comparing bytes tells -0.0 from 0.0, which == on the floats would not.
bool SameBytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(CrossFilterChain, EqualsTheFiltersOneMapAtATime) {
  const FloatMapKernels& k = ScalarFloatMapKernels();
  const CrossRowFn chain[] = {k.maxRow, k.minRow, k.minRow, k.maxRow};
  std::mt19937 random(5);
  for (const auto& size : kAwkwardSizes) {
    const int w = size[0], h = size[1];
    const std::vector<float> src = RandomMap(random, w, h);
    std::vector<float> fused(src.size()), a = src, b(src.size());
    CrossFilterChain(chain, 4, src.data(), fused.data(), w, h);
    for (CrossRowFn stage : chain) {
      CrossFilterChain(&stage, 1, a.data(), b.data(), w, h);
      // After the swap a holds the newest stage's output and b is scratch, so a ends as the result
      // of the whole chain.
      a.swap(b);
    }
    EXPECT_TRUE(SameBytes(fused, a)) << w << "x" << h;
  }
}

class FloatMapForms : public ::testing::TestWithParam<KernelForm> {};

TEST_P(FloatMapForms, MatchScalarOnAwkwardSizes) {
  const FloatMapKernels* fast = QuantKernelsOf(GetParam()).floatMap;
  GIFAPI_SKIP_UNLESS_RUNNABLE(GetParam(), fast);
  const FloatMapKernels& scalar = ScalarFloatMapKernels();
  // Despite its name this is the form under test, AVX2 included; the dereference has to stay below
  // the skip.
  const FloatMapKernels& sse2 = *fast;
  std::mt19937 random(7);
  for (const auto& size : kAwkwardSizes) {
    const int w = size[0], h = size[1];
    const std::vector<float> src = RandomMap(random, w, h);
    std::vector<float> a(src.size()), b(src.size());
    const std::pair<CrossRowFn, CrossRowFn> rows[] = {{scalar.maxRow, sse2.maxRow}, {scalar.minRow, sse2.minRow}};
    for (const auto& [plain, fast] : rows) {
      CrossFilterChain(&plain, 1, src.data(), a.data(), w, h);
      CrossFilterChain(&fast, 1, src.data(), b.data(), w, h);
      EXPECT_TRUE(SameBytes(a, b)) << w << "x" << h;
    }
    if (w >= 7) {
      scalar.transposedBoxBlur(src.data(), a.data(), w, h);
      sse2.transposedBoxBlur(src.data(), b.data(), w, h);
      EXPECT_TRUE(SameBytes(a, b)) << "blur " << w << "x" << h;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, FloatMapForms, ::testing::Values(KernelForm::kSse2, KernelForm::kAvx2),
                         test::KernelFormParamName);

}  // namespace
}  // namespace gifapi
