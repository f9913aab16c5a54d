#pragma once
// Four-lane single-precision values and the sine, cosine and exponential the
// filter kernels need. Written in plain C++ on four-element arrays (the
// compiler maps them onto vector registers) so that every build and every
// code form computes the same bits: only IEEE add, subtract, multiply,
// divide, conversions and bit operations are used, never libm.

#include <cstdint>

namespace gifapi {

struct F4 {
  float v[4];
};

inline F4 Splat(float x) { return F4{{x, x, x, x}}; }

#define GIFAPI_F4_BINARY(op)                                                   \
  inline F4 operator op(const F4& a, const F4& b) {                            \
    return F4{{a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3]}}; \
  }                                                                            \
  inline F4 operator op(const F4& a, float b) { return a op Splat(b); }        \
  inline F4 operator op(float a, const F4& b) { return Splat(a) op b; }
GIFAPI_F4_BINARY(+)
GIFAPI_F4_BINARY(-)
GIFAPI_F4_BINARY(*)
GIFAPI_F4_BINARY(/)
#undef GIFAPI_F4_BINARY

F4 Abs4(const F4& x);

// Lane-wise x < limit ? below : otherwise (a mask select, no branch on data).
F4 SelectLess(const F4& x, float limit, const F4& below, const F4& otherwise);
// Lane-wise x <= limit ? below : otherwise.
F4 SelectLessEqual(const F4& x, float limit, const F4& below, const F4& otherwise);

// Accurate to a few units in the last place for |x| up to a few thousand;
// the kernels stay below 15.
F4 Sin4(const F4& x);
F4 Cos4(const F4& x);
// For x in about -88..88; the kernels use -13..0.
F4 Exp4(const F4& x);
// Lane-wise RefinedReciprocal (see axis_table.h).
F4 Reciprocal4(const F4& x);

}  // namespace gifapi
