#pragma once
// The seven filter kernels. Each maps four absolute distances (x >= 0, in
// source pixels, or destination pixels on a shrinking axis) to four raw
// weights; constants fixed per call live in the Kernel record.

#include "scale/simd_math.h"

namespace gifapi {

struct Kernel {
  F4 (*weights)(const Kernel& kernel, const F4& x) = nullptr;
  float a = 0.0f;  // Keys cubic a, or Lanczos a
  // Keys cubic: a + 3, a + 2, 5a, 8a, -4a.
  float aPlus3 = 0.0f, aPlus2 = 0.0f, fiveA = 0.0f, eightA = 0.0f, minusFourA = 0.0f;
  float gaussFactor = 0.0f;  // sqrt(2 / pi)

  F4 operator()(const F4& x) const { return weights(*this, x); }
};

Kernel TriangleKernel();
Kernel KeysCubicKernel(float a);
Kernel LanczosKernel(float a);
Kernel Spline16Kernel();
Kernel Spline36Kernel();
Kernel GaussianKernel();
Kernel BlackmanSincKernel();

}  // namespace gifapi
