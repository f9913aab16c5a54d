// FindNearest four heads and four candidates at a time. Every distance is
// formed with the same single-precision operations in the same order as
// ColorDifference, and the answer is the first strict minimum in candidate
// order, so the results equal FindNearestScalar's bit for bit.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <limits>

#include "quant/nearest_map.h"
#include "quant/quant_constants.h"

namespace gifapi {

namespace {

struct Pixel4 {
  __m128 a, r, g, b;
};

// Colours are stored in blocks of eight (a[8] r[8] g[8] b[8]); each half of
// a block is one group of four here, its channels eight floats apart.
inline const float* Quad(const float* lanes, uint32_t k, uint32_t blockFloats) {
  return lanes + (k / 2) * blockFloats + (k % 2) * (kLaneBlock / 2);
}

// MAXPS returns its second operand unless the first is greater, exactly the
// choice ColorDifference makes. When both colours have a == 1 the opacity
// difference is +0, the white term equals the black one up to the sign of
// zero, and the distance is just the sum of the black squares.
template <bool kOpaque>
inline __m128 Difference4(const Pixel4& x, const float* y) {
  const __m128 br = _mm_sub_ps(x.r, _mm_load_ps(y + kLaneR));
  const __m128 bg = _mm_sub_ps(x.g, _mm_load_ps(y + kLaneG));
  const __m128 bb = _mm_sub_ps(x.b, _mm_load_ps(y + kLaneB));
  if constexpr (kOpaque) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(br, br), _mm_mul_ps(bg, bg)), _mm_mul_ps(bb, bb));
  } else {
    const __m128 alphas = _mm_sub_ps(_mm_load_ps(y + kLaneA), x.a);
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

template <bool kOpaque, bool kPenalize>
inline __m128 CandidateDistance4(const Pixel4& p, const float* block) {
  const __m128 d = Difference4<kOpaque>(p, block);
  if constexpr (kPenalize) {
    const __m128 translucent = _mm_cmplt_ps(_mm_load_ps(block + kLaneA), _mm_set1_ps(1.0f));
    return Select(translucent, _mm_add_ps(d, _mm_set1_ps(kTranslucentPenalty)), d);
  } else {
    return d;
  }
}

inline float HorizontalMin(__m128 x) {
  x = _mm_min_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)));
  x = _mm_min_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(x);
}

constexpr uint32_t kChunkBlocks = 64;  // a whole palette of 255 entries

// The distances of a chunk are kept; the answer is the first position whose
// distance equals the smallest one, which is the first strict minimum. MINPS
// keeps its second operand when the first is NaN, so NaN distances (the
// padding) never become the minimum.
template <bool kOpaque, bool kPenalize>
uint32_t SearchHead(const NearestHead& head, const Pixel4& p, float* outDistance) {
  const float* lanes = head.lanes;
  const uint32_t blocks = (head.candidateCount + 3) / 4;
  alignas(16) float distances[kChunkBlocks * 4];
  float best = std::numeric_limits<float>::infinity();
  uint32_t bestPosition = 0;
  for (uint32_t chunk = 0; chunk < blocks; chunk += kChunkBlocks) {
    const uint32_t end = std::min(blocks, chunk + kChunkBlocks);
    const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 evenMin = inf, oddMin = inf;
    uint32_t k = chunk;
    for (; k + 1 < end; k += 2) {
      // k is even here: the two halves of block k / 2.
      const float* block = lanes + (k / 2) * kCandidateBlockFloats;
      const __m128 de = CandidateDistance4<kOpaque, kPenalize>(p, block);
      const __m128 dd = CandidateDistance4<kOpaque, kPenalize>(p, block + kLaneBlock / 2);
      _mm_store_ps(distances + (k - chunk) * 4, de);
      _mm_store_ps(distances + (k - chunk) * 4 + 4, dd);
      evenMin = _mm_min_ps(de, evenMin);
      oddMin = _mm_min_ps(dd, oddMin);
    }
    if (k < end) {
      const __m128 de = CandidateDistance4<kOpaque, kPenalize>(p, Quad(lanes, k, kCandidateBlockFloats));
      _mm_store_ps(distances + (k - chunk) * 4, de);
      evenMin = _mm_min_ps(de, evenMin);
    }
    if (chunk == 0 && distances[0] != distances[0]) {  // nothing is strictly below NaN: candidate 0 stays
      if (outDistance) *outDistance = distances[0];
      return head.candidates[0].index;
    }
    const float chunkMin = HorizontalMin(_mm_min_ps(evenMin, oddMin));
    if (!(chunkMin < best)) continue;  // equal or larger: the earlier candidate stays
    best = chunkMin;
    const __m128 target = _mm_set1_ps(chunkMin);
    for (uint32_t j = 0;; ++j) {
      const int equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(distances + j * 4), target));
      if (equal) {
        bestPosition = (chunk + j) * 4 + static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(equal)));
        break;
      }
    }
  }
  if (outDistance) *outDistance = best;
  return head.candidates[bestPosition].index;
}

inline int Accepting(const float* block, __m128 d) {
  return _mm_movemask_ps(_mm_cmpge_ps(_mm_load_ps(block + kLaneRadius), d));
}

template <bool kPxOpaque>
inline __m128 HeadDistance4(const NearestMap& nearestMap, const Pixel4& p, uint32_t block) {
  const float* lanes = Quad(nearestMap.headLanes, block, kHeadBlockFloats);
  if (kPxOpaque && nearestMap.opaqueHeads4[block]) return Difference4<true>(p, lanes);
  return Difference4<false>(p, lanes);
}

// Two blocks of heads per step: one well-predicted branch per eight heads.
template <bool kPxOpaque>
uint32_t FirstAcceptingHead(const NearestMap& nearestMap, const Pixel4& p) {
  const float* lanes = nearestMap.headLanes;
  const uint32_t blocks = (nearestMap.headCount + 3) / 4;
  uint32_t k = 0;
  for (; k + 1 < blocks; k += 2) {  // k even: the two halves of block k / 2
    const float* block = lanes + (k / 2) * kHeadBlockFloats;
    const int first = Accepting(block, HeadDistance4<kPxOpaque>(nearestMap, p, k));
    const int second = Accepting(block + kLaneBlock / 2, HeadDistance4<kPxOpaque>(nearestMap, p, k + 1));
    const unsigned both = static_cast<unsigned>(first | second << 4);
    if (both) return k * 4 + static_cast<uint32_t>(std::countr_zero(both));
  }
  if (k < blocks) {
    const int last = Accepting(Quad(lanes, k, kHeadBlockFloats), HeadDistance4<kPxOpaque>(nearestMap, p, k));
    if (last) return k * 4 + static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(last)));
  }
  return nearestMap.headCount;
}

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

}  // namespace

const NearestKernels& Sse2NearestKernels() {
  static const NearestKernels kernels{FindNearestSse2, FindNearestIgnoringHead<FindNearestSse2>,
                                      FindNearestEach<FindNearestSse2>};
  return kernels;
}

}  // namespace gifapi
