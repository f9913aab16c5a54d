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
// choice ColorDifference makes.
inline __m128 Difference4(const Pixel4& x, const float* y) {
  const __m128 alphas = _mm_sub_ps(_mm_load_ps(y), x.a);
  const __m128 br = _mm_sub_ps(x.r, _mm_load_ps(y + 4));
  const __m128 bg = _mm_sub_ps(x.g, _mm_load_ps(y + 8));
  const __m128 bb = _mm_sub_ps(x.b, _mm_load_ps(y + 12));
  const __m128 wr = _mm_add_ps(br, alphas);
  const __m128 wg = _mm_add_ps(bg, alphas);
  const __m128 wb = _mm_add_ps(bb, alphas);
  const __m128 dr = _mm_max_ps(_mm_mul_ps(br, br), _mm_mul_ps(wr, wr));
  const __m128 dg = _mm_max_ps(_mm_mul_ps(bg, bg), _mm_mul_ps(wg, wg));
  const __m128 db = _mm_max_ps(_mm_mul_ps(bb, bb), _mm_mul_ps(wb, wb));
  return _mm_add_ps(_mm_add_ps(dr, dg), db);
}

inline __m128 Select(__m128 mask, __m128 ifSet, __m128 ifClear) {
  return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}

inline __m128 Penalize(__m128 d, const float* block, __m128 one, __m128 penalty) {
  const __m128 translucent = _mm_cmplt_ps(_mm_load_ps(block), one);
  return Select(translucent, _mm_add_ps(d, penalty), d);
}

}  // namespace

uint32_t FindNearestSse2(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, float* outDistance) {
  const Pixel4 p{_mm_set1_ps(px.a), _mm_set1_ps(px.r), _mm_set1_ps(px.g), _mm_set1_ps(px.b)};

  const float* headLanes = nearestMap.headLanes.get();
  const uint32_t headBlocks = (nearestMap.headCount + 3) / 4;
  uint32_t h = 0;
  for (;; ++h) {
    if (h == headBlocks) return 0;
    const float* block = headLanes + h * 20;
    const int accept = _mm_movemask_ps(_mm_cmpge_ps(_mm_load_ps(block + 16), Difference4(p, block)));
    if (accept) {
      h = h * 4 + static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(accept)));
      break;
    }
  }
  const NearestHead& head = nearestMap.heads[h];

  const bool penalize = px.a > minOpaque;
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 penalty = _mm_set1_ps(1.0f / 1024.0f);
  const float* lanes = head.lanes.get();
  __m128 d = Difference4(p, lanes);
  if (penalize) d = Penalize(d, lanes, one, penalty);
  const float first = _mm_cvtss_f32(d);
  if (first != first) {  // nothing is strictly below NaN: candidate 0 stays
    if (outDistance) *outDistance = first;
    return head.candidates[0].index;
  }
  // A NaN in another lane must not block later candidates of that lane.
  const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 best = Select(_mm_cmpord_ps(d, d), d, inf);
  __m128i bestPos = _mm_set_epi32(3, 2, 1, 0);
  __m128i pos = bestPos;
  const __m128i four = _mm_set1_epi32(4);
  const uint32_t blocks = (head.candidateCount + 3) / 4;
  for (uint32_t k = 1; k < blocks; ++k) {
    const float* block = lanes + k * 16;
    pos = _mm_add_epi32(pos, four);
    d = Difference4(p, block);
    if (penalize) d = Penalize(d, block, one, penalty);
    const __m128 better = _mm_cmplt_ps(d, best);
    best = _mm_min_ps(d, best);
    const __m128i keep = _mm_castps_si128(better);
    bestPos = _mm_or_si128(_mm_and_si128(keep, pos), _mm_andnot_si128(keep, bestPos));
  }

  alignas(16) float value[4];
  alignas(16) int32_t at[4];
  _mm_store_ps(value, best);
  _mm_store_si128(reinterpret_cast<__m128i*>(at), bestPos);
  int lane = 0;
  for (int k = 1; k < 4; ++k) {
    if (value[k] < value[lane] || (value[k] == value[lane] && at[k] < at[lane])) lane = k;
  }
  if (outDistance) *outDistance = value[lane];
  return head.candidates[at[lane]].index;
}

}  // namespace gifapi
