// FindNearest four heads and four candidates at a time. Every distance is
// formed with the same single-precision operations in the same order as
// ColorDifference, and the answer is the first strict minimum in candidate
// order, so the results equal FindNearestScalar's bit for bit.
#include <emmintrin.h>

#include <bit>
#include <limits>

#include "quant/nearest_map.h"

namespace gifapi {

namespace {

struct Pixel4 {
  __m128 a, r, g, b;
};

// MAXPS returns its second operand unless the first is greater, exactly the
// choice ColorDifference makes. When both colours have a == 1 the opacity
// difference is +0, the white term equals the black one up to the sign of
// zero, and the distance is just the sum of the black squares.
template <bool kOpaque>
inline __m128 Difference4(const Pixel4& x, const float* y) {
  const __m128 br = _mm_sub_ps(x.r, _mm_load_ps(y + 4));
  const __m128 bg = _mm_sub_ps(x.g, _mm_load_ps(y + 8));
  const __m128 bb = _mm_sub_ps(x.b, _mm_load_ps(y + 12));
  if constexpr (kOpaque) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(br, br), _mm_mul_ps(bg, bg)), _mm_mul_ps(bb, bb));
  } else {
    const __m128 alphas = _mm_sub_ps(_mm_load_ps(y), x.a);
    const __m128 wr = _mm_add_ps(br, alphas);
    const __m128 wg = _mm_add_ps(bg, alphas);
    const __m128 wb = _mm_add_ps(bb, alphas);
    const __m128 dr = _mm_max_ps(_mm_mul_ps(br, br), _mm_mul_ps(wr, wr));
    const __m128 dg = _mm_max_ps(_mm_mul_ps(bg, bg), _mm_mul_ps(wg, wg));
    const __m128 db = _mm_max_ps(_mm_mul_ps(bb, bb), _mm_mul_ps(wb, wb));
    return _mm_add_ps(_mm_add_ps(dr, dg), db);
  }
}

inline __m128 Select(__m128 mask, __m128 ifSet, __m128 ifClear) {
  return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

inline __m128i Select(__m128 mask, __m128i ifSet, __m128i ifClear) {
  const __m128i m = _mm_castps_si128(mask);
  return _mm_or_si128(_mm_and_si128(m, ifSet), _mm_andnot_si128(m, ifClear));
}

template <bool kOpaque, bool kPenalize>
inline __m128 CandidateDistance4(const Pixel4& p, const float* block) {
  const __m128 d = Difference4<kOpaque>(p, block);
  if constexpr (kPenalize) {
    const __m128 translucent = _mm_cmplt_ps(_mm_load_ps(block), _mm_set1_ps(1.0f));
    return Select(translucent, _mm_add_ps(d, _mm_set1_ps(1.0f / 1024.0f)), d);
  } else {
    return d;
  }
}

// Lanes hold the best (distance, position) of the candidates at positions
// equal to the lane modulo four.
struct Best4 {
  __m128 distance;
  __m128i position;
};

// A lane that starts with NaN must not block later candidates of its lane.
inline Best4 StartBest(__m128 d, int first) {
  const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
  return {Select(_mm_cmpord_ps(d, d), d, inf), _mm_add_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(first))};
}

inline void Improve(Best4& best, __m128 d, __m128i position) {
  const __m128 better = _mm_cmplt_ps(d, best.distance);
  best.distance = _mm_min_ps(d, best.distance);
  best.position = Select(better, position, best.position);
}

// Lane-wise the smaller distance, on equal distances the earlier position:
// merging lanes this way keeps the first strict minimum overall.
inline void Merge(Best4& best, const Best4& other) {
  const __m128 smaller = _mm_cmplt_ps(other.distance, best.distance);
  const __m128 equal = _mm_cmpeq_ps(other.distance, best.distance);
  const __m128 earlier = _mm_castsi128_ps(_mm_cmplt_epi32(other.position, best.position));
  const __m128 take = _mm_or_ps(smaller, _mm_and_ps(equal, earlier));
  best.distance = Select(take, other.distance, best.distance);
  best.position = Select(take, other.position, best.position);
}

template <int kShuffle>
inline Best4 Rotate(const Best4& best) {
  return {_mm_shuffle_ps(best.distance, best.distance, kShuffle), _mm_shuffle_epi32(best.position, kShuffle)};
}

template <bool kOpaque, bool kPenalize>
uint32_t SearchHead(const NearestHead& head, const Pixel4& p, float* outDistance) {
  const float* lanes = head.lanes.get();
  const __m128 d0 = CandidateDistance4<kOpaque, kPenalize>(p, lanes);
  const float first = _mm_cvtss_f32(d0);
  if (first != first) {  // nothing is strictly below NaN: candidate 0 stays
    if (outDistance) *outDistance = first;
    return head.candidates[0].index;
  }
  const uint32_t blocks = (head.candidateCount + 3) / 4;
  // Two interleaved chains, even and odd blocks, merged at the end.
  Best4 even = StartBest(d0, 0);
  Best4 odd = even;
  if (blocks > 1) odd = StartBest(CandidateDistance4<kOpaque, kPenalize>(p, lanes + 16), 4);
  __m128i position = _mm_set_epi32(11, 10, 9, 8);
  const __m128i eight = _mm_set1_epi32(8), four = _mm_set1_epi32(4);
  uint32_t k = 2;
  for (; k + 1 < blocks; k += 2) {
    const __m128 de = CandidateDistance4<kOpaque, kPenalize>(p, lanes + k * 16);
    const __m128 dd = CandidateDistance4<kOpaque, kPenalize>(p, lanes + k * 16 + 16);
    Improve(even, de, position);
    Improve(odd, dd, _mm_add_epi32(position, four));
    position = _mm_add_epi32(position, eight);
  }
  if (k < blocks) Improve(even, CandidateDistance4<kOpaque, kPenalize>(p, lanes + k * 16), position);

  if (blocks > 1) Merge(even, odd);
  Merge(even, Rotate<_MM_SHUFFLE(1, 0, 3, 2)>(even));
  Merge(even, Rotate<_MM_SHUFFLE(2, 3, 0, 1)>(even));
  if (outDistance) *outDistance = _mm_cvtss_f32(even.distance);
  return head.candidates[_mm_cvtsi128_si32(even.position)].index;
}

inline int Accepting(const float* block, __m128 d) {
  return _mm_movemask_ps(_mm_cmpge_ps(_mm_load_ps(block + 16), d));
}

template <bool kPxOpaque>
inline __m128 HeadDistance4(const NearestMap& nearestMap, const Pixel4& p, uint32_t block) {
  const float* lanes = nearestMap.headLanes.get() + block * 20;
  if (kPxOpaque && nearestMap.opaqueHeadBlocks[block]) return Difference4<true>(p, lanes);
  return Difference4<false>(p, lanes);
}

// Two blocks of heads per step: one well-predicted branch per eight heads.
template <bool kPxOpaque>
uint32_t FirstAcceptingHead(const NearestMap& nearestMap, const Pixel4& p) {
  const float* lanes = nearestMap.headLanes.get();
  const uint32_t blocks = (nearestMap.headCount + 3) / 4;
  uint32_t k = 0;
  for (; k + 1 < blocks; k += 2) {
    const int first = Accepting(lanes + k * 20, HeadDistance4<kPxOpaque>(nearestMap, p, k));
    const int second = Accepting(lanes + k * 20 + 20, HeadDistance4<kPxOpaque>(nearestMap, p, k + 1));
    const unsigned both = static_cast<unsigned>(first | second << 4);
    if (both) return k * 4 + static_cast<uint32_t>(std::countr_zero(both));
  }
  if (k < blocks) {
    const int last = Accepting(lanes + k * 20, HeadDistance4<kPxOpaque>(nearestMap, p, k));
    if (last) return k * 4 + static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(last)));
  }
  return nearestMap.headCount;
}

}  // namespace

uint32_t FindNearestSse2(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, float* outDistance) {
  const Pixel4 p{_mm_set1_ps(px.a), _mm_set1_ps(px.r), _mm_set1_ps(px.g), _mm_set1_ps(px.b)};
  const bool pxOpaque = px.a == 1.0f;

  const uint32_t h = pxOpaque ? FirstAcceptingHead<true>(nearestMap, p) : FirstAcceptingHead<false>(nearestMap, p);
  if (h == nearestMap.headCount) return 0;
  const NearestHead& head = nearestMap.heads[h];

  // An opaque px is never above minOpaque = 1, and opaque candidates pay no
  // penalty in any case.
  if (pxOpaque && head.opaque) return SearchHead<true, false>(head, p, outDistance);
  if (px.a > minOpaque) return SearchHead<false, true>(head, p, outDistance);
  return SearchHead<false, false>(head, p, outDistance);
}

}  // namespace gifapi
