/*
 * Evaluates the resampling filters four distances at a time. Each factory returns a Kernel that
 * pairs a weight function with the constants it needs, and BuildKernelTable calls it on absolute
 * distances, so the formulas handle only x >= 0. Lanes can fall in different pieces of a curve, so
 * every piece is computed for all four and selected per lane. The weights need not sum to 1, since
 * AppendTaps normalises each run.
 */
#include "scale/kernels.h"

#include <cmath>

namespace gifapi {

namespace {

constexpr float kPi = 3.1415927f;
// 2^-23: below this the sinc-based kernels take their limit 1 at 0.
constexpr float kTiny = 1.1920929e-7f;

F4 Triangle(const Kernel&, const F4& x) { return SelectLess(x, 1.0f, 1.0f - x, Splat(0.0f)); }

F4 KeysCubic(const Kernel& k, const F4& x) {
  const F4 x2 = x * x;
  const F4 x3 = x2 * x;
  // The pieces meet at 0 for any a: at x = 1 inner is 1 - (a + 3) + (a + 2) = 0 and outer is a -
  // 5a + 8a - 4a = 0.
  const F4 inner = (1.0f - k.aPlus3 * x2) + k.aPlus2 * x3;
  const F4 outer = ((k.a * x3 - k.fiveA * x2) + k.eightA * x) + k.minusFourA;
  return SelectLessEqual(x, 1.0f, inner, SelectLessEqual(x, 2.0f, outer, Splat(0.0f)));
}

F4 Lanczos(const Kernel& k, const F4& x) {
  const F4 px = kPi * x;
  // Keep the unused lanes near 0 away from a division by zero.
  const F4 denominator = SelectLess(x, kTiny, Splat(1.0f), px * px);
  // With a = 3 and x = 1.5 this is -1 * 1 * 3 / (1.5 pi)^2, about -0.135.
  const F4 w = ((Sin4(px) * Sin4(px / k.a)) * k.a) * Reciprocal4(denominator);
  return SelectLess(x, kTiny, Splat(1.0f), SelectLess(x, k.a, w, Splat(0.0f)));
}

F4 Spline16(const Kernel&, const F4& x) {
  const F4 x2 = x * x;
  const F4 x3 = x2 * x;
  const F4 inner = ((x3 - 1.8f * x2) - 0.2f * x) + 1.0f;
  const F4 outer = ((1.8f * x2 - 0.33333334f * x3) - 3.0666666f * x) + 1.6f;
  return SelectLessEqual(x, 1.0f, inner, SelectLessEqual(x, 2.0f, outer, Splat(0.0f)));
}

F4 Spline36(const Kernel&, const F4& x) {
  const F4 x2 = x * x;
  const F4 x3 = x2 * x;
  const F4 inner = ((1.1818181f * x3 - 2.167464f * x2) - 0.014354067f * x) + 1.0f;
  const F4 middle = ((2.9282296f * x2 - 0.54545456f * x3) - 4.966507f * x) + 2.5837321f;
  const F4 outer = ((0.09090909f * x3 - 0.76076555f * x2) + 2.076555f * x) - 1.8373206f;
  return SelectLessEqual(x, 1.0f, inner,
                         SelectLessEqual(x, 2.0f, middle, SelectLessEqual(x, 3.0f, outer, Splat(0.0f))));
}

// No cutoff here: the radius given to BuildKernelTable ends the tail, which at x = 2 is about
// 0.00027 against 0.8 at 0.
F4 Gaussian(const Kernel& k, const F4& x) { return k.gaussFactor * Exp4((x * x) * -2.0f); }

// Four lobes: the window spans |x| <= 4, hence the factor 1/4.
F4 BlackmanSinc(const Kernel&, const F4& x) {
  const F4 px = kPi * x;
  const F4 q = px * 0.25f;
  const F4 window = (0.42f + 0.5f * Cos4(q)) + 0.08f * Cos4(q + q);
  const F4 denominator = SelectLess(x, kTiny, Splat(1.0f), px);
  const F4 w = (window * Sin4(px)) * Reciprocal4(denominator);
  // The window falls to 0.42 - 0.5 + 0.08 = 0 at x = 4 but rises again beyond it, and nothing here
  // zeroes those lanes, so the caller's radius must bound the run.
  return SelectLess(x, kTiny, Splat(1.0f), w);
}

Kernel Make(F4 (*weights)(const Kernel&, const F4&)) {
  Kernel k;
  k.weights = weights;
  return k;
}

}  // namespace

Kernel TriangleKernel() { return Make(Triangle); }

Kernel KeysCubicKernel(float a) {
  // The polynomial's coefficients depend only on a, so they are worked out once here rather than
  // for every group of taps.
  Kernel k = Make(KeysCubic);
  k.a = a;
  k.aPlus3 = a + 3.0f;
  k.aPlus2 = a + 2.0f;
  k.fiveA = 5.0f * a;
  k.eightA = 8.0f * a;
  k.minusFourA = -4.0f * a;
  return k;
}

Kernel LanczosKernel(float a) {
  Kernel k = Make(Lanczos);
  k.a = a;
  return k;
}

Kernel Spline16Kernel() { return Make(Spline16); }
Kernel Spline36Kernel() { return Make(Spline36); }

Kernel GaussianKernel() {
  Kernel k = Make(Gaussian);
  k.gaussFactor = static_cast<float>(std::sqrt(2.0 / 3.14159265358979323846));
  return k;
}

Kernel BlackmanSincKernel() { return Make(BlackmanSinc); }

}  // namespace gifapi
