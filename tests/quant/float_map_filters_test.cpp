#include "quant/float_map_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "quant/histogram.h"

namespace gifapi {
namespace {

TEST(TransposedBoxBlur, KnownRowsAndTransposedLayout) {
  // Row 0 is 1..7; row 1 is flat. Each output is the mean of positions
  // i-2 .. i+3, clamped to the row: the window leans right.
  const std::vector<float> src = {1, 2, 3, 4, 5, 6, 7, 6, 6, 6, 6, 6, 6, 6};
  const float expected[7] = {2.0f, 16.0f / 6.0f, 3.5f, 4.5f, 32.0f / 6.0f, 6.0f, 6.5f};
  std::vector<float> dst(14, -1.0f);
  TransposedBoxBlur(src.data(), dst.data(), 7, 2);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(dst[i * 2 + 0], expected[i]) << i;
    EXPECT_EQ(dst[i * 2 + 1], 6.0f) << i;
  }
}

TEST(CrossFilters, FivePointNeighbourhoodClampedAtTheBorder) {
  // A single peak spreads to its four neighbours only (not the diagonals);
  // a single pit spreads the same way under the min filter.
  const int w = 4, h = 3;
  std::vector<float> src(w * h, 0.0f), dst(w * h);
  src[1 * w + 0] = 1.0f;
  MaxFilter3(src.data(), dst.data(), w, h);
  const std::vector<float> expectedMax = {1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(dst, expectedMax);
  for (float& v : src) v = 1.0f - v;
  MinFilter3(src.data(), dst.data(), w, h);
  for (int k = 0; k < w * h; ++k) EXPECT_EQ(dst[k], 1.0f - expectedMax[k]) << k;
}

#if GIFAPI_HAVE_SSE2
TEST(FloatMapKernels, Sse2MatchesScalarOnAwkwardSizes) {
  const FloatMapKernels& scalar = ScalarFloatMapKernels();
  const FloatMapKernels& sse2 = Sse2FloatMapKernels();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.5f, 1.5f);
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 3}, {6, 6}, {7, 7}, {8, 4},
                          {9, 5}, {13, 11}, {31, 17}, {64, 3}, {7, 64}, {33, 33}, {541, 7}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    std::vector<float> src(static_cast<size_t>(w) * h);
    for (float& v : src) v = value(random);
    src[0] = -0.0f;  // signed zeros must come out the same too
    if (src.size() > 1) src[1] = 0.0f;
    std::vector<float> a(src.size()), b(src.size());
    auto same = [&](const char* what) {
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << what << " " << w << "x" << h;
    };
    scalar.maxFilter3(src.data(), a.data(), w, h);
    sse2.maxFilter3(src.data(), b.data(), w, h);
    same("max");
    scalar.minFilter3(src.data(), a.data(), w, h);
    sse2.minFilter3(src.data(), b.data(), w, h);
    same("min");
    if (w >= 7) {
      scalar.transposedBoxBlur(src.data(), a.data(), w, h);
      sse2.transposedBoxBlur(src.data(), b.data(), w, h);
      same("blur");
    }
  }
}
#endif

}  // namespace
}  // namespace gifapi
