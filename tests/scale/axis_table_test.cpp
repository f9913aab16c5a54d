/*
 * Tests how AppendTaps turns one output pixel's raw weights into a run of an AxisTable. The
 * weights are divided by their sum and stored either as floats or as 16-bit integers where 32768
 * stands for 1, and the run's start and lengths are recorded beside them. Horizontal runs are
 * padded with zeros to a multiple of four cells, vertical runs are not. RefinedReciprocal is
 * checked on its own at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <cstdint>
#include <vector>

#include "scale/axis_table.h"
#include "scale/table_reading.h"

namespace gifapi {
namespace {

using test::FixedWeights;
using test::FloatWeights;

struct AppendCase {
  const char* name;
  std::vector<float> raw;  // unpadded
  std::vector<float> float32;
  std::vector<int32_t> fixed16;
};

class AppendTapsTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendTapsTest, EncodesBothFormatsForBothAxes) {
  const AppendCase& c = GetParam();
  const auto count = static_cast<int32_t>(c.raw.size());
  std::vector<float> raw = c.raw;
  // The input buffer is filled up with zeros to a multiple of four, while count still gives the
  // real number of weights: three weights sit in a buffer of four.
  raw.resize((raw.size() + 3) / 4 * 4, 0.0f);

  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    AxisTable f, q;
    AppendTaps(f, WeightFormat::Float32, 5, raw.data(), count, vertical);
    AppendTaps(q, WeightFormat::Fixed16, 5, raw.data(), count, vertical);
    const int32_t cells = vertical ? count : static_cast<int32_t>(raw.size());
    for (const AxisTable* t : {&f, &q}) {
      EXPECT_EQ(t->first, std::vector<int32_t>{5});
      // An empty run still adds its entry, with a tap count of 0, so the arrays keep one element
      // per output pixel.
      EXPECT_EQ(t->exactTaps, std::vector<int32_t>{count});
      EXPECT_EQ(t->taps, std::vector<int32_t>{cells});
      EXPECT_EQ(t->weights.size(), static_cast<size_t>(cells));
    }
    std::vector<float> wantF = c.float32;
    std::vector<int32_t> wantQ = c.fixed16;
    wantF.resize(static_cast<size_t>(cells), 0.0f);
    wantQ.resize(static_cast<size_t>(cells), 0);
    EXPECT_THAT(FloatWeights(f, 0), ::testing::Pointwise(::testing::FloatEq(), wantF));
    EXPECT_EQ(FixedWeights(q, 0), wantQ);
  }
}

// In SaturatedEdgeRun the raw values already sum to 32768, so they are their own fixed-point
// values. The first is cut from 36486 to 32767, and the 3719 lost goes to the negative tap: -4743
// + 3719 = -1024.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendTapsTest,
    ::testing::Values(
        AppendCase{"OneRawWeight", {0.3f}, {1.0f}, {32767}},
        AppendCase{"TwoEqual", {1.0f, 1.0f}, {0.5f, 0.5f}, {16384, 16384}},
        AppendCase{"ZeroSum", {1.0f, -1.0f}, {0.0f, 0.0f}, {0, 0}},
        AppendCase{"SumAtThreshold", {1.1920929e-7f}, {0.0f}, {0}},
        AppendCase{"SumJustAboveThreshold", {2.4e-7f}, {1.0f}, {32767}},
        // -0.25 * 32768 = -8192 in both halves as two's complement.
        AppendCase{"NegativeFixed", {-1.0f, 3.0f, 2.0f}, {-0.25f, 0.75f, 0.5f}, {-8192, 24576, 16384}},
        // 1.5 and -0.5 of full weight: +32767 saturates, and what it lost
        // goes to the negative tap so that the run still sums to 32768.
        AppendCase{"SaturatesHigh", {3.0f, -1.0f}, {1.5f, -0.5f}, {32767, 1}},
        // The example of an enlargement's edge: 32767, -4743, 1025 would
        // sum to 0.89.
        AppendCase{"SaturatedEdgeRun",
                   {36486.0f, -4743.0f, 1025.0f},
                   {36486.0f / 32768, -4743.0f / 32768, 1025.0f / 32768},
                   {32767, -1024, 1025}},
        // 2 * 32768 / 3 = 21845.33, 32768 / 6 = 5461.33.
        AppendCase{"RoundsToNearest", {4.0f, 1.0f, 1.0f}, {4.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f}, {21845, 5461, 5461}},
        AppendCase{"Empty", {}, {}, {}}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

TEST(AppendTaps, Fixed16RoundsHalfToEven) {
  // Weights 1/2^16 and 3/2^16 of the whole: x * 32768 = 0.5 and 1.5.
  std::vector<float> raw = {1.0f, 3.0f, 65532.0f, 0.0f};
  // The sum is 65536, a power of two, so 0.5 and 1.5 are exact ties. They go to the even
  // neighbours 0 and 2, where rounding halves up would give 1 and 2.
  AxisTable q;
  AppendTaps(q, WeightFormat::Fixed16, 0, raw.data(), 3, false);
  EXPECT_EQ(FixedWeights(q, 0), (std::vector<int32_t>{0, 2, 32766, 0}));
}

TEST(AppendTaps, VerticalCellsFollowEachOtherAndStayAligned) {
  std::vector<float> two = {1.0f, 1.0f, 0.0f, 0.0f};
  std::vector<float> one = {2.0f, 0.0f, 0.0f, 0.0f};
  AxisTable v;
  AppendTaps(v, WeightFormat::Float32, 0, two.data(), 2, true);
  AppendTaps(v, WeightFormat::Float32, 3, one.data(), 1, true);
  // Two cells and then one, without padding between them; the second run therefore starts at cell
  // 2, and only the start of the whole array is checked for 16-byte alignment.
  ASSERT_EQ(v.weights.size(), 3u);
  EXPECT_EQ(FloatWeights(v, 1), std::vector<float>{1.0f});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.weights.data()) % 16, 0u);
}

TEST(RefinedReciprocal, IsWithinOneUlpOfTheQuotient) {
  for (float v : {1.0f, 3.0f, 7.0f, 0.1f, 1.0143f, 123456.7f, 2.4e-7f}) {
    const float r = RefinedReciprocal(v);
    const float q = 1.0f / v;
    // The bound is relative, just above 2^-23, which is the gap between 1 and the next float, so
    // large and small inputs are held to the same precision.
    EXPECT_LE(std::abs(r - q), std::abs(q) * 1.2e-7f) << v;
  }
}

}  // namespace
}  // namespace gifapi
