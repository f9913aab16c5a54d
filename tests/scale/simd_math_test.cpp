/*
 * Checks the four-lane Sin4, Cos4 and Exp4 by a sweep that keeps the worst error against libm,
 * then at single points whose results are known.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scale/simd_math.h"

namespace gifapi {
namespace {

// The single-precision approximations against double-precision libm over the
// ranges the kernels use.
TEST(SimdMath, MatchesLibmOverTheKernelRanges) {
  double worstSin = 0, worstCos = 0, worstExp = 0;
  for (int i = -6000; i <= 6000; i += 4) {
    F4 x;
    for (int l = 0; l < 4; ++l) x.v[l] = static_cast<float>(i + l) * 0.0025f;  // -15 .. 15
    const F4 s = Sin4(x), c = Cos4(x);
    F4 e;
    for (int l = 0; l < 4; ++l) e.v[l] = -std::fabs(x.v[l]) * (13.0f / 15.0f);
    const F4 ex = Exp4(e);
    for (int l = 0; l < 4; ++l) {
      worstSin = std::max(worstSin, std::fabs(s.v[l] - std::sin(static_cast<double>(x.v[l]))));
      worstCos = std::max(worstCos, std::fabs(c.v[l] - std::cos(static_cast<double>(x.v[l]))));
      const double want = std::exp(static_cast<double>(e.v[l]));
      // Relative, unlike the sine and cosine errors: exp(-13) is about 2.3e-6, so an absolute
      // bound of 3e-7 would let errors above ten percent pass.
      worstExp = std::max(worstExp, std::fabs(ex.v[l] - want) / want);
    }
  }
  EXPECT_LT(worstSin, 3e-7);
  EXPECT_LT(worstCos, 3e-7);
  EXPECT_LT(worstExp, 3e-7);
}

TEST(SimdMath, ExactAtSpecialPoints) {
  const F4 zero = Splat(0.0f);
  EXPECT_EQ(Sin4(zero).v[0], 0.0f);
  EXPECT_EQ(Cos4(zero).v[0], 1.0f);
  EXPECT_EQ(Exp4(zero).v[0], 1.0f);
  // The argument is only the float nearest -pi/2, hence a tolerance.
  EXPECT_NEAR(Sin4(Splat(-1.5707964f)).v[0], -1.0f, 1e-7);
}

}  // namespace
}  // namespace gifapi
