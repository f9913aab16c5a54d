/*
 * Builds whole scale tables with BuildScaleTables and reads the weights back pixel by pixel.
 * Hand-worked pixels pin the values of single kernels, equal sizes must give a plain copy for the
 * interpolating ones, and a sweep over the modes and many sizes checks the rules that the table
 * layout has to keep. Modes come in pairs: an even mode stores float weights, and the odd mode
 * after it stores the same kernel in 16-bit fixed point.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "scale/scale_modes.h"
#include "scale/table_builders.h"
#include "scale/table_reading.h"

namespace gifapi {
namespace {

using test::FixedWeights;
using test::FloatWeights;
using ::testing::ElementsAreArray;

// One output pixel of one table: where it starts and its exact weights.
struct PixelCase {
  const char* name;
  int32_t mode;  // even: the Float32 form; the Fixed16 weights come from mode + 1
  int32_t srcSize, dstSize, pixel;
  int32_t first;
  std::vector<float> weights;    // exactTaps of them, within 1e-4
  std::vector<int32_t> fixed16;  // empty: not checked
};

class KernelTablePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(KernelTablePixel, HasTheExpectedWeights) {
  const PixelCase& c = GetParam();
  // One case serves both formats: the start and tap count must agree between the two modes, and
  // only the stored weights are compared separately.
  for (int32_t mode : {c.mode, c.mode + 1}) {
    ScaleTables t;
    // Horizontal axis under test; a 1 -> 1 vertical axis keeps it cheap.
    BuildScaleTables(t, mode, -1.0f, c.srcSize, 1, c.dstSize, 1);
    const AxisTable& h = t.horizontal;
    ASSERT_EQ(h.first.size(), static_cast<size_t>(c.dstSize));
    EXPECT_EQ(h.first[c.pixel], c.first);
    ASSERT_EQ(h.exactTaps[c.pixel], static_cast<int32_t>(c.weights.size()));
    EXPECT_EQ(h.taps[c.pixel] % 4, 0);
    if (mode == c.mode) {
      std::vector<float> w = FloatWeights(h, c.pixel);
      // Drops the zero padding, so that only the exact taps are compared.
      w.resize(c.weights.size());
      for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.weights[i], 1e-4) << "tap " << i;
    } else if (!c.fixed16.empty()) {
      std::vector<int32_t> q = FixedWeights(h, c.pixel);
      // A case may list fewer fixed-point values than it has taps; Lanczos3Grow0 checks the first
      // one alone.
      q.resize(c.fixed16.size());
      EXPECT_THAT(q, ElementsAreArray(c.fixed16));
    }
  }
}

// TriangleShrink0 shows how borders are handled. Output pixel 0 is centred at 1.0 in the source,
// and the triangle, widened to 2, gives 0.25, 0.75, 0.75 and 0.25 to pixels -1 to 2. Pixel -1 is
// added to pixel 0, and dividing 1, 0.75 and 0.25 by their sum 2 gives 0.5, 0.375 and 0.125. In
// the area cases, a span that ends exactly on a pixel boundary inside the image keeps one more tap
// of weight 0.
INSTANTIATE_TEST_SUITE_P(
    Examples, KernelTablePixel,
    ::testing::Values(PixelCase{"TriangleShrink0", 0, 4, 2, 0, 0, {0.5f, 0.375f, 0.125f}, {16384, 12288, 4096}},
                      PixelCase{"TriangleShrink1", 0, 4, 2, 1, 1, {0.125f, 0.375f, 0.5f}, {4096, 12288, 16384}},
                      PixelCase{"KeysCubicGrow",
                                2,
                                8,
                                16,
                                4,
                                0,
                                {-0.046875f, 0.296875f, 0.890625f, -0.140625f},
                                {-1536, 9728, 29184, -4608}},
                      PixelCase{"Lanczos3Grow2", 6, 4, 8, 2, 0, {0.2104f, 0.8928f, -0.1333f, 0.0301f}, {}},
                      // The sample at pixel 0 outweighs the whole: stored saturated.
                      PixelCase{"Lanczos3Grow0", 6, 4, 8, 0, 0, {1.1032f, -0.1333f, 0.0301f}, {32767}},
                      PixelCase{"GaussianEqual", 14, 9, 9, 4, 2, {0.000264f, 0.10648f, 0.78678f, 0.10648f}, {}},
                      PixelCase{"OnePixelSource", 10, 1, 7, 3, 0, {1.0f}, {32767}},
                      PixelCase{"AreaThreeToTwo0", 12, 3, 2, 0, 0, {2.0f / 3, 1.0f / 3}, {21845, 10923}},
                      PixelCase{"AreaThreeToTwo1", 12, 3, 2, 1, 1, {1.0f / 3, 2.0f / 3}, {10923, 21845}},
                      PixelCase{"AreaFourToTwo0", 12, 4, 2, 0, 0, {0.5f, 0.5f, 0.0f}, {16384, 16384, 0}},
                      PixelCase{"AreaFourToTwo1", 12, 4, 2, 1, 2, {0.5f, 0.5f}, {16384, 16384}},
                      PixelCase{"AreaEqual", 12, 5, 5, 2, 2, {1.0f, 0.0f}, {32767, 0}},
                      PixelCase{"AreaEqualLast", 12, 5, 5, 4, 4, {1.0f}, {32767}}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

TEST(KernelTable, Lanczos3GrowPixel0CarriesTheSamplesLeftOfTheImage) {
  // Normalised weight of pixel 0 above 1 is the point of this case.
  ScaleTables t;
  BuildScaleTables(t, 6, -1.0f, 4, 1, 8, 1);
  EXPECT_GT(FloatWeights(t.horizontal, 0)[0], 1.1f);
}

// Every interpolating kernel copies an axis of unchanged size: one weight of
// 1 (32767) on pixel k, the rest 0.
TEST(KernelTable, InterpolatingKernelsCopyAtEqualSize) {
  // Modes 14 and 15 are left out because they blur even at equal size: GaussianEqual above has
  // only about 0.787 at its centre. Modes 12 and 13 have their own equal-size cases there.
  for (int32_t mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17}) {
    ScaleTables t;
    BuildScaleTables(t, mode, -1.0f, 11, 11, 11, 11);
    for (const AxisTable* a : {&t.horizontal, &t.vertical}) {
      for (size_t k = 0; k < 11; ++k) {
        // Turns source pixel k into an index within its run. The two assertions after it keep a
        // run that misses k from passing unnoticed.
        const int32_t centre = static_cast<int32_t>(k) - a->first[k];
        ASSERT_GE(centre, 0);
        ASSERT_LT(centre, a->exactTaps[k]);
        for (int32_t i = 0; i < a->exactTaps[k]; ++i) {
          if (mode % 2 == 0) {
            EXPECT_NEAR(FloatWeights(*a, k)[i], i == centre ? 1.0f : 0.0f, 1e-6) << mode << " " << k;
          } else {
            EXPECT_EQ(FixedWeights(*a, k)[i], i == centre ? 32767 : 0) << mode << " " << k;
          }
        }
      }
    }
  }
}

// Table invariants over every mode and a spread of shrinking and growing
// sizes: runs inside the source, padding, normalisation.
TEST(KernelTable, InvariantsHoldForEveryMode) {
  // Pairs of source and target size. They include a single source pixel, a single target pixel,
  // strong shrinking and growing, and an unchanged size.
  const int32_t sizes[][2] = {{1, 1}, {1, 5}, {2, 1}, {7, 3}, {3, 7}, {100, 9}, {9, 100}, {1920, 540}, {17, 17}};
  for (int32_t mode = 0; mode < kScaleModeCount; ++mode) {
    for (const auto& s : sizes) {
      if ((mode == 12 || mode == 13) && s[1] > s[0]) continue;
      ScaleTables t;
      // Both axes get the same sizes, so each check below applies to both and only the padding
      // rule differs.
      BuildScaleTables(t, mode, -1.0f, s[0], s[0], s[1], s[1]);
      for (bool vertical : {false, true}) {
        const AxisTable& a = vertical ? t.vertical : t.horizontal;
        ASSERT_EQ(a.first.size(), static_cast<size_t>(s[1]));
        size_t cells = 0;
        for (size_t k = 0; k < a.first.size(); ++k) {
          SCOPED_TRACE(::testing::Message() << "mode " << mode << " " << s[0] << "->" << s[1] << " pixel " << k);
          EXPECT_GE(a.first[k], 0);
          EXPECT_GE(a.exactTaps[k], 1);
          // Only the exact taps must lie inside the source. Padding may reach past it: a source
          // one pixel wide has one exact tap but four horizontal cells.
          EXPECT_LE(a.first[k] + a.exactTaps[k], s[0]);
          EXPECT_EQ(a.taps[k], vertical ? a.exactTaps[k] : (a.exactTaps[k] + 3) / 4 * 4);
          if (mode % 2 == 0) {
            const std::vector<float> w = FloatWeights(a, k);
            // The starting value 0.0 makes the sum run in double, so adding up many taps brings in
            // no float rounding of its own.
            EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-5);
            for (size_t i = static_cast<size_t>(a.exactTaps[k]); i < w.size(); ++i) EXPECT_EQ(w[i], 0.0f);
          } else {
            const std::vector<int32_t> q = FixedWeights(a, k);
            // Overshooting edge weights saturate, and then the sum falls short.
            const bool saturated = std::any_of(q.begin(), q.end(), [](int32_t v) { return v == 32767 || v == -32768; });
            if (!saturated) {
              // Each weight is rounded separately, so the sum may drift; the allowance is 2 units
              // per stored cell, or 8 for a run of four.
              EXPECT_NEAR(std::accumulate(q.begin(), q.end(), 0), 32768, 2 * q.size());
            }
          }
          cells += static_cast<size_t>(a.taps[k]);
        }
        // Runs lie back to back with nothing between them, so a pixel's run begins at the sum of
        // the taps before it.
        EXPECT_EQ(a.weights.size(), cells);
      }
    }
  }
}

TEST(KernelTable, ShrinkingWidensTheSupportByTheFactor) {
  ScaleTables t;
  // Pixel 270 is in the middle of the 540, far enough from both borders that its run is not cut
  // short. The 21 taps are then padded to 24, the next multiple of four.
  BuildScaleTables(t, 7, -1.0f, 1920, 1080, 540, 303);
  // Lanczos 3 at 1920/540 = 3.56: about 2 * 3 * 3.56 = 21 taps inside.
  EXPECT_EQ(t.horizontal.exactTaps[270], 21);
  EXPECT_EQ(t.horizontal.taps[270], 24);
}

}  // namespace
}  // namespace gifapi
