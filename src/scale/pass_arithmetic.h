#pragma once
// Per-channel arithmetic of the plain passes; the SSE2 forms reproduce it
// lane for lane.
//
// Fixed16 headroom: a channel value v (0..255) enters as v << 7 (at most
// 32640, inside int16) and a Q15 weight q as itself, so the high half of the
// 32-bit product, floor(v * 128 * q / 65536) = v * q / 512, carries 6
// fractional bits; a full-weight tap contributes at most 64 * 255 = 16320.
// Sums saturate at int16, which only overshooting lobes can reach, and
// (sum + 32) >> 6 rounds back to 8 bits.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace gifapi {

// The Fixed16 headroom above in numbers, shared with the SSE2 forms.
inline constexpr int kFixed16InputShift = 7;
inline constexpr int kFixed16FractionBits = 6;
inline constexpr int32_t kFixed16Half = 1 << (kFixed16FractionBits - 1);

inline int32_t Channel(uint32_t pixel, int c) { return static_cast<int32_t>((pixel >> (8 * c)) & 0xFF); }

inline int32_t CellWeight(uint32_t cell) { return static_cast<int16_t>(static_cast<uint16_t>(cell & 0xFFFF)); }

inline int32_t AddSaturate16(int32_t a, int32_t b) { return std::clamp(a + b, -32768, 32767); }

// High 16 bits of the signed product (v << 7) * q, as a pmulhw does it.
inline int32_t FixedTerm(int32_t v, int32_t q) { return (v * (1 << kFixed16InputShift) * q) >> 16; }

inline uint32_t ClampByte(int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); }

// Rounds to nearest with ties to even and clamps to 0..255. Clamping first
// gives the same integer (the bounds are integers) and keeps any huge sum
// out of the conversion.
inline uint32_t RoundFloat32(float acc) { return static_cast<uint32_t>(std::nearbyint(std::clamp(acc, 0.0f, 255.0f))); }

inline uint32_t PackFloat32(const float acc[4]) {
  return RoundFloat32(acc[0]) | RoundFloat32(acc[1]) << 8 | RoundFloat32(acc[2]) << 16 | RoundFloat32(acc[3]) << 24;
}

inline uint32_t FinishFixed16(int32_t sum) {
  return ClampByte(AddSaturate16(sum, kFixed16Half) >> kFixed16FractionBits);
}

inline uint32_t PackFixed16(const int32_t acc[4]) {
  return FinishFixed16(acc[0]) | FinishFixed16(acc[1]) << 8 | FinishFixed16(acc[2]) << 16 | FinishFixed16(acc[3]) << 24;
}

// One intermediate pixel from `taps` source pixels `stride` apart, summed in
// tap order.
inline uint32_t VerticalPixelFloat32(const uint32_t* p, ptrdiff_t stride, int32_t taps, const uint32_t* weights) {
  float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t t = 0; t < taps; ++t, p += stride) {
    const float w = std::bit_cast<float>(weights[t]);
    for (int c = 0; c < 4; ++c) acc[c] += static_cast<float>(Channel(*p, c)) * w;
  }
  return PackFloat32(acc);
}

inline uint32_t VerticalPixelFixed16(const uint32_t* p, ptrdiff_t stride, int32_t taps, const uint32_t* weights) {
  int32_t acc[4] = {0, 0, 0, 0};
  for (int32_t t = 0; t < taps; ++t, p += stride) {
    const int32_t q = CellWeight(weights[t]);
    for (int c = 0; c < 4; ++c) acc[c] = AddSaturate16(acc[c], FixedTerm(Channel(*p, c), q));
  }
  return PackFixed16(acc);
}

}  // namespace gifapi
