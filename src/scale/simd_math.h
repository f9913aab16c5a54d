#pragma once
// Four-lane single-precision values and the sine, cosine and exponential the
// filter kernels need. Written in plain C++ on four-element arrays (the
// compiler maps them onto vector registers) so that every build and every
// code form computes the same bits: only IEEE add, subtract, multiply,
// divide, conversions and bit operations are used, never libm.

#include <bit>
#include <cstdint>

#include "scale/axis_table.h"

namespace gifapi {

struct F4 {
  float v[4];
};

inline F4 Splat(float x) { return F4{{x, x, x, x}}; }

#define GIFAPI_F4_BINARY(op)                                                             \
  inline F4 operator op(const F4& a, const F4& b) {                                      \
    return F4{{a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3]}}; \
  }                                                                                      \
  inline F4 operator op(const F4& a, float b) { return a op Splat(b); }                  \
  inline F4 operator op(float a, const F4& b) { return Splat(a) op b; }
GIFAPI_F4_BINARY(+)
GIFAPI_F4_BINARY(-)
GIFAPI_F4_BINARY(*)
GIFAPI_F4_BINARY(/)
#undef GIFAPI_F4_BINARY

namespace simd_math_detail {

inline constexpr uint32_t kSignBit = 0x80000000u;
constexpr float kFourOverPi = 1.27323954473516f;
// pi/4 in three parts, so that j * (pi/4) is subtracted almost exactly.
constexpr float kPiOver4Part1 = 0.78515625f;
constexpr float kPiOver4Part2 = 2.4187564849853515625e-4f;
constexpr float kPiOver4Part3 = 3.77489497744594108e-8f;

// Octant polynomials on [-pi/4, pi/4].
inline float SinPolynomial(float x, float z) {
  float y = -1.9515295891e-4f;
  y = y * z + 8.3321608736e-3f;
  y = y * z + -1.6666654611e-1f;
  y = y * z;
  return y * x + x;
}

inline float CosPolynomial(float z) {
  float y = 2.443315711809948e-5f;
  y = y * z + -1.388731625493765e-3f;
  y = y * z + 4.166664568298827e-2f;
  y = y * z;
  y = y * z;
  y = y - z * 0.5f;
  return y + 1.0f;
}

// Reduces |x| to the octant: returns the even octant index j and the
// remainder |x| - j * pi/4.
inline float ReduceToOctant(float ax, int32_t& j) {
  j = static_cast<int32_t>(ax * kFourOverPi);
  j = (j + 1) & ~1;
  const float y = static_cast<float>(j);
  return ((ax - y * kPiOver4Part1) - y * kPiOver4Part2) - y * kPiOver4Part3;
}

inline float SinLane(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const float ax = std::bit_cast<float>(bits & ~kSignBit);
  int32_t j;
  const float r = ReduceToOctant(ax, j);
  const float z = r * r;
  const float y = (j & 2) == 0 ? SinPolynomial(r, z) : CosPolynomial(z);
  const uint32_t sign = (bits & kSignBit) ^ (static_cast<uint32_t>(j & 4) << 29);
  return std::bit_cast<float>(std::bit_cast<uint32_t>(y) ^ sign);
}

inline float CosLane(float x) {
  const float ax = std::bit_cast<float>(std::bit_cast<uint32_t>(x) & ~kSignBit);
  int32_t j;
  const float r = ReduceToOctant(ax, j);
  j -= 2;
  const float z = r * r;
  const float y = (j & 2) == 0 ? SinPolynomial(r, z) : CosPolynomial(z);
  const uint32_t sign = static_cast<uint32_t>(~j & 4) << 29;
  return std::bit_cast<float>(std::bit_cast<uint32_t>(y) ^ sign);
}

inline float ExpLane(float x) {
  x = x < 88.3762626647949f ? x : 88.3762626647949f;
  x = x > -88.3762626647949f ? x : -88.3762626647949f;
  // n = floor(x / ln 2 + 1/2), then x - n ln 2 with ln 2 in two parts.
  float fx = x * 1.44269504088896341f + 0.5f;
  const float truncated = static_cast<float>(static_cast<int32_t>(fx));
  fx = truncated > fx ? truncated - 1.0f : truncated;
  x = x - fx * 0.693359375f;
  x = x - fx * -2.12194440e-4f;
  const float z = x * x;
  float y = 1.9875691500e-4f;
  y = y * x + 1.3981999507e-3f;
  y = y * x + 8.3334519073e-3f;
  y = y * x + 4.1665795894e-2f;
  y = y * x + 1.6666665459e-1f;
  y = y * x + 5.0000001201e-1f;
  y = y * z + x;
  y = y + 1.0f;
  const auto exponent = static_cast<uint32_t>(static_cast<int32_t>(fx) + 127) << 23;
  return y * std::bit_cast<float>(exponent);
}

template <float (*Lane)(float)>
inline F4 Map(const F4& x) {
  return F4{{Lane(x.v[0]), Lane(x.v[1]), Lane(x.v[2]), Lane(x.v[3])}};
}

inline float AbsLane(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & ~kSignBit); }

}  // namespace simd_math_detail

inline F4 Abs4(const F4& x) { return simd_math_detail::Map<simd_math_detail::AbsLane>(x); }

// Lane-wise x < limit ? below : otherwise (a mask select, no branch on data).
inline F4 SelectLess(const F4& x, float limit, const F4& below, const F4& otherwise) {
  F4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = x.v[i] < limit ? below.v[i] : otherwise.v[i];
  return r;
}

// Lane-wise x <= limit ? below : otherwise.
inline F4 SelectLessEqual(const F4& x, float limit, const F4& below, const F4& otherwise) {
  F4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = x.v[i] <= limit ? below.v[i] : otherwise.v[i];
  return r;
}

// Within a few units in the last place of the true value for |x| up to a
// few thousand (the kernels stay below 15). Reduction to an octant with pi/4
// in three parts, then the octant's polynomial.
inline F4 Sin4(const F4& x) { return simd_math_detail::Map<simd_math_detail::SinLane>(x); }
inline F4 Cos4(const F4& x) { return simd_math_detail::Map<simd_math_detail::CosLane>(x); }
// For x in about -88..88 (the kernels use -13..0): reduction by ln 2, the
// polynomial, and the power of two built into the float's exponent bits.
inline F4 Exp4(const F4& x) { return simd_math_detail::Map<simd_math_detail::ExpLane>(x); }
// Lane-wise RefinedReciprocal (see axis_table.h).
inline F4 Reciprocal4(const F4& x) { return simd_math_detail::Map<RefinedReciprocal>(x); }

}  // namespace gifapi
