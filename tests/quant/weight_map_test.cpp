/*
 * Checks the per-pixel weight map and the colour table it feeds. ReferenceWeightMap recomputes the
 * map from plain definitions and must agree bit for bit with BuildPixelWeightMap; the SSE2 and
 * AVX2 contrast kernels must agree in the same way with the scalar ones. Small frames with known
 * answers then pin the actual values, and the last tests follow the weights into the table, where
 * AddFrameToHistogram adds each pixel's weight to the entry of its colour.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "quant/color_weight_table.h"
#include "common/kernel_forms.h"
#include "quant/contrast_kernels.h"
#include "quant/histogram.h"
#include "quant/quant_dispatch.h"
#include "quant/quant_test_images.h"

namespace gifapi {
namespace {

using test::Argb;

// The weight map written out plainly: every neighbour converted on its own,
// filters by their definition. The library's row-ring, table-driven form
// must give the same floats.
std::vector<float> ReferenceWeightMap(const uint32_t* pixels, int stride, int w, int h) {
  auto px = [&](int x, int y) { return ToFloatPixel(pixels[y * stride + x]); };
  auto channels = [](const FloatPixel& p) { return std::vector<float>{p.a, p.r, p.g, p.b}; };
  std::vector<float> a(w * h), t(w * h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      // A neighbour outside the image is replaced by the border pixel itself, so a single row has
      // no vertical difference and a 1 x 1 image has none at all.
      auto c = channels(px(i, j)), l = channels(px(std::max(i - 1, 0), j)), r = channels(px(std::min(i + 1, w - 1), j)),
           u = channels(px(i, std::max(j - 1, 0))), d = channels(px(i, std::min(j + 1, h - 1)));
      float horizontal = 0, vertical = 0;
      for (int k = 0; k < 4; ++k) {
        // This second difference ignores even ramps and reacts to steps and spikes: 0.2, 0.4, 0.6
        // gives 0.2 + 0.6 - 0.8 = 0, while 0, 0, 1 gives 1. The strongest of the four channels
        // counts.
        horizontal = std::max(horizontal, std::fabs(l[k] + r[k] - 2 * c[k]));
        vertical = std::max(vertical, std::fabs(u[k] + d[k] - 2 * c[k]));
      }
      float edge = std::max(horizontal, vertical);
      // Works out as the mean of the two differences: horizontal 0.6 and vertical 0.2 give 0.6 -
      // 0.2 = 0.4, and so a weight of 0.6^4, about 0.13.
      float z = edge - std::fabs(horizontal - vertical) * 0.5f;
      z = std::max(z, std::min(horizontal, vertical));
      float weight = 1 - z;
      a[j * w + i] = (weight * weight) * (weight * weight);
    }
  }
  // The source and target must be different arrays, because each output reads the pixels above and
  // to the left, which an in-place pass would already have replaced.
  auto cross = [](const std::vector<float>& s, std::vector<float>& o, int w, int h, bool max) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        float v[5] = {s[j * w + i], s[j * w + std::max(i - 1, 0)], s[j * w + std::min(i + 1, w - 1)],
                      s[std::max(j - 1, 0) * w + i], s[std::min(j + 1, h - 1) * w + i]};
        o[j * w + i] = max ? *std::max_element(v, v + 5) : *std::min_element(v, v + 5);
      }
  };
  auto blur = [](const std::vector<float>& s, std::vector<float>& o, int w, int h) {
    for (int j = 0; j < h; ++j) {
      const float* row = &s[j * w];
      // This is the six-wide window one step before column 0, columns -3 to 2, with those left of
      // the image read as row[0]. The first turn of the loop moves it to columns -2 to 3, so the
      // window at i covers i - 2 to i + 3. Keep the running sum: adding six values afresh could
      // round differently and break the bitwise match.
      float sum = 3 * row[0] + row[0] + row[1] + row[2];
      for (int i = 0; i < w; ++i) {
        sum = sum - row[std::max(i - 3, 0)] + row[std::min(i + 3, w - 1)];
        // The output is written transposed, so the second call, with w and h swapped, blurs the
        // columns and turns the map upright again.
        o[i * h + j] = sum / 6;
      }
    }
  };
  // The passes alternate between a and t, and the blur comes as a pair, so the result ends in a
  // whether or not the blur runs. Adding or dropping a single pass would return the wrong array.
  cross(a, t, w, h, true);
  cross(t, a, w, h, true);
  if (w >= 7 && h >= 7) {
    blur(a, t, w, h);
    blur(t, a, h, w);
  }
  cross(a, t, w, h, true);
  cross(t, a, w, h, false);
  cross(a, t, w, h, false);
  cross(t, a, w, h, false);
  return a;
}

TEST(BuildPixelWeightMap, MatchesPlainDefinition) {
  // The blur needs both sides to be at least 7: 6 x 9 and 9 x 6 miss it by one side, 7 x 7 just
  // reaches it.
  const int sizes[][2] = {{1, 1}, {1, 12}, {12, 1}, {2, 3}, {6, 9}, {9, 6}, {7, 7}, {8, 7}, {23, 19}, {64, 40}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1], stride = w + 3;
    const auto pixels = test::MixedImage(w, h, stride, static_cast<uint32_t>(w * 100 + h));
    const PixelWeightMap map = BuildPixelWeightMap({pixels.data(), stride, w, h});
    const std::vector<float> expected = ReferenceWeightMap(pixels.data(), stride, w, h);
    EXPECT_EQ(std::memcmp(map.get(), expected.data(), expected.size() * sizeof(float)), 0) << w << "x" << h;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(map.get()) % 16, 0u);
  }
}

class ContrastForms : public ::testing::TestWithParam<KernelForm> {};

TEST_P(ContrastForms, MatchScalarOnAwkwardSizes) {
  const ContrastKernels* fast = QuantKernelsOf(GetParam()).contrast;
  GIFAPI_SKIP_UNLESS_RUNNABLE(GetParam(), fast);
  // Widths such as 5, 13 and 67 leave a remainder after groups of four or eight floats (67 = 8 * 8
  // + 3), and the smallest are narrower than one group.
  const int sizes[][2] = {{1, 1}, {1, 7}, {3, 1}, {4, 4}, {5, 2}, {7, 9}, {13, 6}, {67, 5}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1], stride = w + 1;
    const auto pixels = test::MixedImage(w, h, stride, static_cast<uint32_t>(w + 31 * h));
    std::vector<float> noise[2], edges[2];
    const ContrastKernels* forms[2] = {&ScalarContrastKernels(), fast};
    for (int f = 0; f < 2; ++f) {
      // Both forms start from the same fill value, so a cell written by only one of them shows up
      // as a difference.
      noise[f].assign(w * h, -9.0f);
      edges[f].assign(w * h, -9.0f);
      ComputeContrastMapsWith(*forms[f], {pixels.data(), stride, w, h}, noise[f].data(), edges[f].data());
    }
    EXPECT_EQ(std::memcmp(noise[0].data(), noise[1].data(), w * h * sizeof(float)), 0) << w << "x" << h;
    EXPECT_EQ(std::memcmp(edges[0].data(), edges[1].data(), w * h * sizeof(float)), 0) << w << "x" << h;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, ContrastForms, ::testing::Values(KernelForm::kSse2, KernelForm::kAvx2),
                         test::KernelFormParamName);

TEST(BuildPixelWeightMap, HandComputedCases) {
  const uint32_t black = Argb(255, 0, 0, 0), white = Argb(255, 255, 255, 255);
  struct Case {
    int w, h;
    std::vector<uint32_t> pixels;
    float everywhere;
  } cases[] = {
      // Flat frames weigh 1, with and without the blur.
      {3, 2, std::vector<uint32_t>(6, Argb(255, 10, 200, 30)), 1.0f},
      {9, 8, std::vector<uint32_t>(72, Argb(128, 10, 20, 30)), 1.0f},
      // One row: the row is its own upper and lower neighbour, so vertical is
      // 0. The ends see the pixel itself on the missing side: h = 1 gives
      // (1 - 0.5)^4; the middle (h = 2, z = 1) gives 0; the max filter then
      // spreads 1/16 everywhere and the min filters keep it.
      {3, 1, {black, white, black}, 0.0625f},
      // The same down one column.
      {1, 3, {black, white, black}, 0.0625f},
  };
  for (const Case& c : cases) {
    const PixelWeightMap map = BuildPixelWeightMap({c.pixels.data(), c.w, c.w, c.h});
    for (int k = 0; k < c.w * c.h; ++k) EXPECT_EQ(map[k], c.everywhere) << c.w << "x" << c.h << " at " << k;
  }
}

TEST(AddFrameToHistogram, FlatFrameAddsOnePerPixelAndAlphaSharesTheEntry) {
  const ColorWeightTablePtr table = NewColorWeightTable();
  // Both frames share the RGB value 0x010203 and differ in alpha alone. The table is indexed
  // without alpha, so the 6 translucent pixels land on the 70 already there.
  const std::vector<uint32_t> opaque(10 * 7, Argb(255, 1, 2, 3));
  const std::vector<uint32_t> translucent(2 * 3, Argb(9, 1, 2, 3));
  AddFrameToHistogram(*table, {opaque.data(), 10, 10, 7});
  EXPECT_EQ(table->weights[0x010203], 70.0f);
  AddFrameToHistogram(*table, {translucent.data(), 2, 2, 3});
  EXPECT_EQ(table->weights[0x010203], 76.0f);
  const GridHistogramPtr histogram = MakeGridHistogram(*table);
  ASSERT_EQ(histogram->size, 1u);
  EXPECT_EQ(histogram->totalPerceptualWeight, 76.0);
}

TEST(AddFrameToHistogram, AddsTheWeightMapHonouringTheStride) {
  const int w = 11, h = 9, stride = 13;
  const auto padded = test::MixedImage(w, h, stride, 5);
  std::vector<uint32_t> packed(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) packed[y * w + x] = padded[y * stride + x];

  const ColorWeightTablePtr fromPadded = NewColorWeightTable();
  AddFrameToHistogram(*fromPadded, {padded.data(), stride, w, h});
  const ColorWeightTablePtr expected = NewColorWeightTable();
  const PixelWeightMap map = BuildPixelWeightMap({packed.data(), w, w, h});
  // Adds in row order on purpose: float sums depend on the order of the additions, and the tables
  // are compared bit for bit.
  for (int k = 0; k < w * h; ++k) expected->weights[packed[k] & 0xFFFFFF] += map[k];
  EXPECT_EQ(std::memcmp(fromPadded->weights, expected->weights, sizeof(expected->weights)), 0);
  EXPECT_EQ(fromPadded->weights[0xADBEEF], 0.0f);  // the padding's junk
}

}  // namespace
}  // namespace gifapi
