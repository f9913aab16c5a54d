#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "gif/difference_mask.h"

namespace gifapi {

namespace {

// Four pixels at a time: |a - b| per byte from two saturating subtractions,
// then "any colour byte above the tolerance" per pixel.
void ToleranceRowSse2(const uint32_t* current, const uint32_t* previous, uint8_t* mask, int32_t width) {
  const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
  const __m128i tolerance = _mm_set1_epi8(kChannelTolerance);
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i same[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + x + 4 * k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + x + 4 * k));
      const __m128i diff = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
      const __m128i excess = _mm_and_si128(_mm_subs_epu8(diff, tolerance), colourBytes);
      same[k] = _mm_cmpeq_epi32(excess, zero);  // all ones per unchanged pixel
    }
    // 32-bit lanes of 0 / -1 narrow to bytes of 0 / 255 by signed saturation.
    const __m128i lo = _mm_packs_epi32(same[0], same[1]);
    const __m128i hi = _mm_packs_epi32(same[2], same[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + x), _mm_packs_epi16(lo, hi));
  }
  if (x < width) ToleranceRowScalar(current + x, previous + x, mask + x, width - x);
}

// Entries are 0 or 255, so "unchanged and all four neighbours changed"
// becomes row[x] & (left | right | upper-left | lower-right). Each row is
// worked from a copy of itself; the scan order does not matter (see the
// scalar form), so the row above may already hold its new values.
void ClearIsolatedPixelsSse2(uint8_t* mask, int32_t width, int32_t height) {
  if (width < 2 || height < 2) return;
  const size_t w = static_cast<size_t>(width);
  std::vector<uint8_t> original(w);
  for (int32_t y = 1; y < height - 1; ++y) {
    uint8_t* row = mask + static_cast<size_t>(y) * w;
    const uint8_t* above = row - w;
    const uint8_t* below = row + w;
    std::memcpy(original.data(), row, w);
    const uint8_t* o = original.data();
    int32_t x = 1;
    for (; x + 17 <= width; x += 16) {
      const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
      const __m128i any = _mm_or_si128(_mm_or_si128(load(o + x - 1), load(o + x + 1)),
                                       _mm_or_si128(load(above + x - 1), load(below + x + 1)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_and_si128(load(o + x), any));
    }
    for (; x < width - 1; ++x) row[x] = o[x] & (o[x - 1] | o[x + 1] | above[x - 1] | below[x + 1]);
  }
  ClearIsolatedCorners(mask, width, height);
}

}  // namespace

const DifferenceMaskKernels& Sse2DifferenceMaskKernels() {
  static const DifferenceMaskKernels kernels{ToleranceRowSse2, ClearIsolatedPixelsSse2};
  return kernels;
}

}  // namespace gifapi
