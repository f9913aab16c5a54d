// FindNearest eight heads and eight candidates at a time, for processors with
// AVX2. The distances use the operations of ColorDifference in its order
// (no fused multiply-add), and the answer is the first strict minimum in
// candidate order, so the results equal FindNearestScalar's bit for bit.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#include "quant/nearest_map.h"
#include "quant/quant_constants.h"

#define GIFAPI_AVX2 __attribute__((target("avx2")))

namespace gifapi {

namespace {

struct Pixel8 {
  __m256 a, r, g, b;
};

// VMAXPS returns its second operand unless the first is greater, exactly the
// choice ColorDifference makes. With a == 1 on both sides the white term
// equals the black one up to the sign of zero: the distance is the sum of
// the black squares. `y` is a block: a[8] r[8] g[8] b[8].
template <bool kOpaque>
GIFAPI_AVX2 inline __m256 Difference8(const Pixel8& x, const float* y) {
  const __m256 br = _mm256_sub_ps(x.r, _mm256_load_ps(y + kLaneR));
  const __m256 bg = _mm256_sub_ps(x.g, _mm256_load_ps(y + kLaneG));
  const __m256 bb = _mm256_sub_ps(x.b, _mm256_load_ps(y + kLaneB));
  if constexpr (kOpaque) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(br, br), _mm256_mul_ps(bg, bg)), _mm256_mul_ps(bb, bb));
  } else {
    const __m256 alphas = _mm256_sub_ps(_mm256_load_ps(y + kLaneA), x.a);
    const __m256 wr = _mm256_add_ps(br, alphas);
    const __m256 wg = _mm256_add_ps(bg, alphas);
    const __m256 wb = _mm256_add_ps(bb, alphas);
    const __m256 dr = _mm256_max_ps(_mm256_mul_ps(br, br), _mm256_mul_ps(wr, wr));
    const __m256 dg = _mm256_max_ps(_mm256_mul_ps(bg, bg), _mm256_mul_ps(wg, wg));
    const __m256 db = _mm256_max_ps(_mm256_mul_ps(bb, bb), _mm256_mul_ps(wb, wb));
    return _mm256_add_ps(_mm256_add_ps(dr, dg), db);
  }
}

template <bool kOpaque, bool kPenalize>
GIFAPI_AVX2 inline __m256 CandidateDistance8(const Pixel8& p, const float* block) {
  const __m256 d = Difference8<kOpaque>(p, block);
  if constexpr (kPenalize) {
    const __m256 translucent = _mm256_cmp_ps(_mm256_load_ps(block + kLaneA), _mm256_set1_ps(1.0f), _CMP_LT_OQ);
    return _mm256_blendv_ps(d, _mm256_add_ps(d, _mm256_set1_ps(kTranslucentPenalty)), translucent);
  } else {
    return d;
  }
}

GIFAPI_AVX2 inline float HorizontalMin(__m256 x) {
  __m128 m = _mm_min_ps(_mm256_castps256_ps128(x), _mm256_extractf128_ps(x, 1));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(m);
}

GIFAPI_AVX2 inline uint32_t HorizontalMinU32(__m256i x) {
  __m128i m = _mm_min_epu32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(m));
}

// Per lane, the smallest distance seen and the position of its first
// occurrence. VMINPS keeps its second operand unless the first is smaller,
// so an equal or NaN distance (the padding) leaves the lane as it is.
struct LaneBest {
  __m256 distance;
  __m256i position;
};

GIFAPI_AVX2 inline void Keep(LaneBest& best, __m256 d, __m256i position) {
  const __m256 smaller = _mm256_cmp_ps(d, best.distance, _CMP_LT_OQ);
  best.distance = _mm256_min_ps(d, best.distance);
  best.position =
      _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(best.position), _mm256_castsi256_ps(position), smaller));
}

// The first strict minimum in candidate order: the smallest distance, and
// among the lanes holding it the lowest position. Two lane sets take
// alternate blocks to halve the dependency chain.
template <bool kOpaque, bool kPenalize>
GIFAPI_AVX2 uint32_t SearchHead(const NearestHead& head, const Pixel8& p, float* outDistance) {
  const float* lanes = head.lanes;
  const uint32_t blocks = (head.candidateCount + kLaneBlock - 1) / kLaneBlock;
  const __m256 inf = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  const __m256 d0 = CandidateDistance8<kOpaque, kPenalize>(p, lanes);
  const float first = _mm256_cvtss_f32(d0);
  if (first != first) {  // nothing is strictly below NaN: candidate 0 stays
    if (outDistance) *outDistance = first;
    return head.candidates[0].index;
  }
  LaneBest even{_mm256_min_ps(d0, inf), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)};
  LaneBest odd{inf, _mm256_setzero_si256()};
  __m256i evenPosition = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
  __m256i oddPosition = _mm256_setr_epi32(16, 17, 18, 19, 20, 21, 22, 23);
  const __m256i step = _mm256_set1_epi32(16);
  // Blocks k and k + 1 per step; the block after the last is NaN padding.
  for (uint32_t k = 1; k < blocks; k += 2) {
    Keep(even, CandidateDistance8<kOpaque, kPenalize>(p, lanes + k * kCandidateBlockFloats), evenPosition);
    Keep(odd, CandidateDistance8<kOpaque, kPenalize>(p, lanes + (k + 1) * kCandidateBlockFloats), oddPosition);
    evenPosition = _mm256_add_epi32(evenPosition, step);
    oddPosition = _mm256_add_epi32(oddPosition, step);
  }

  const float best = HorizontalMin(_mm256_min_ps(even.distance, odd.distance));
  const __m256 target = _mm256_set1_ps(best);
  const __m256 none = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  const __m256 evenAt =
      _mm256_blendv_ps(none, _mm256_castsi256_ps(even.position), _mm256_cmp_ps(even.distance, target, _CMP_EQ_OQ));
  const __m256 oddAt =
      _mm256_blendv_ps(none, _mm256_castsi256_ps(odd.position), _mm256_cmp_ps(odd.distance, target, _CMP_EQ_OQ));
  const uint32_t position = HorizontalMinU32(_mm256_min_epu32(_mm256_castps_si256(evenAt), _mm256_castps_si256(oddAt)));
  if (outDistance) *outDistance = best;
  return head.candidates[position].index;
}

// Bit i set when head 8 * block + i accepts p.
template <bool kPxOpaque>
GIFAPI_AVX2 inline unsigned AcceptingHeads(const NearestMap& nearestMap, const Pixel8& p, uint32_t block) {
  const float* lanes = nearestMap.headLanes + block * kHeadBlockFloats;
  const __m256 d =
      kPxOpaque && nearestMap.opaqueHeads8[block] ? Difference8<true>(p, lanes) : Difference8<false>(p, lanes);
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(lanes + kLaneRadius), d, _CMP_GE_OQ)));
}

// Every head block of a group is tested before the first accepting head is
// picked: a branch on each block would be mispredicted about once a search.
template <bool kPxOpaque>
GIFAPI_AVX2 uint32_t FirstAcceptingHead(const NearestMap& nearestMap, const Pixel8& p) {
  const uint32_t blocks = (nearestMap.headCount + kLaneBlock - 1) / kLaneBlock;
  constexpr uint32_t kGroup = 8;
  for (uint32_t g = 0; g < blocks; g += kGroup) {
    const uint32_t end = std::min(blocks, g + kGroup);
    uint64_t accepting = 0;
    for (uint32_t k = g; k < end; ++k)
      accepting |= uint64_t{AcceptingHeads<kPxOpaque>(nearestMap, p, k)} << ((k - g) * kLaneBlock);
    if (accepting) return g * kLaneBlock + static_cast<uint32_t>(std::countr_zero(accepting));
  }
  return nearestMap.headCount;
}

template <bool kPxOpaque>
GIFAPI_AVX2 inline uint32_t SearchAccepting(const NearestHead& head, const Pixel8& p, const FloatPixel& px,
                                            float minOpaque, float* outDistance) {
  // An opaque px is never above minOpaque = 1, and opaque candidates pay no
  // penalty in any case.
  if (kPxOpaque && head.opaque) return SearchHead<true, false>(head, p, outDistance);
  if (px.a > minOpaque) return SearchHead<false, true>(head, p, outDistance);
  return SearchHead<false, false>(head, p, outDistance);
}

GIFAPI_AVX2 inline Pixel8 Broadcast(const FloatPixel& px) {
  return {_mm256_set1_ps(px.a), _mm256_set1_ps(px.r), _mm256_set1_ps(px.g), _mm256_set1_ps(px.b)};
}

GIFAPI_AVX2 uint32_t FindNearestAvx2(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque,
                                     float* outDistance) {
  const Pixel8 p = Broadcast(px);
  if (px.a == 1.0f) {
    const uint32_t h = FirstAcceptingHead<true>(nearestMap, p);
    if (h >= nearestMap.headCount) return 0;
    return SearchAccepting<true>(nearestMap.heads[h], p, px, minOpaque, outDistance);
  }
  const uint32_t h = FirstAcceptingHead<false>(nearestMap, p);
  if (h >= nearestMap.headCount) return 0;
  return SearchAccepting<false>(nearestMap.heads[h], p, px, minOpaque, outDistance);
}

// The candidates of the guessed head are searched while the accepting head
// is found: in a run of similar colours the two mostly agree, and the
// search then no longer waits for the head scan.
GIFAPI_AVX2 uint32_t FindNearestRunAvx2(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque,
                                        uint32_t* head) {
  const Pixel8 p = Broadcast(px);
  const uint32_t guess = *head < nearestMap.headCount ? *head : 0;
  const bool pxOpaque = px.a == 1.0f;
  const uint32_t h = pxOpaque ? FirstAcceptingHead<true>(nearestMap, p) : FirstAcceptingHead<false>(nearestMap, p);
  uint32_t guessed = pxOpaque ? SearchAccepting<true>(nearestMap.heads[guess], p, px, minOpaque, nullptr)
                              : SearchAccepting<false>(nearestMap.heads[guess], p, px, minOpaque, nullptr);
  // Keeps the guessed search ahead of the comparison rather than sunk into
  // the path that uses it.
  asm volatile("" : "+r"(guessed));
  *head = h;
  if (h == guess) return guessed;
  if (h >= nearestMap.headCount) return 0;
  return pxOpaque ? SearchAccepting<true>(nearestMap.heads[h], p, px, minOpaque, nullptr)
                  : SearchAccepting<false>(nearestMap.heads[h], p, px, minOpaque, nullptr);
}

// First the accepting head of every colour of a batch, then the colours head
// by head: the candidate loop of one head always runs the same number of
// steps, which the branch predictor learns, where colour after colour in
// input order would mispredict its end about once a search.
GIFAPI_AVX2 void FindNearestBatchAvx2(const NearestMap& nearestMap, const FloatPixel* first, size_t strideBytes,
                                      uint32_t count, float minOpaque, uint32_t* indices, float* distances) {
  constexpr uint32_t kBatch = 512;
  const uint32_t headCount = nearestMap.headCount;
  std::vector<uint32_t> starts(size_t{headCount} + 2);
  uint32_t heads[kBatch];
  uint16_t order[kBatch];
  const auto* bytes = reinterpret_cast<const unsigned char*>(first);
  const auto at = [&](uint32_t i) -> const FloatPixel& {
    return *reinterpret_cast<const FloatPixel*>(bytes + size_t{i} * strideBytes);
  };
  for (uint32_t base = 0; base < count; base += kBatch) {
    const uint32_t n = std::min(kBatch, count - base);
    std::fill(starts.begin(), starts.end(), 0u);
    for (uint32_t i = 0; i < n; ++i) {
      const FloatPixel& px = at(base + i);
      const Pixel8 p = Broadcast(px);
      const uint32_t h =
          px.a == 1.0f ? FirstAcceptingHead<true>(nearestMap, p) : FirstAcceptingHead<false>(nearestMap, p);
      heads[i] = h;  // headCount when none accepts
      ++starts[h + 1];
    }
    for (uint32_t h = 0; h <= headCount; ++h) starts[h + 1] += starts[h];
    for (uint32_t i = 0; i < n; ++i) order[starts[heads[i]]++] = static_cast<uint16_t>(i);
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t i = order[j];
      const uint32_t h = heads[i];
      const FloatPixel& px = at(base + i);
      if (h >= headCount) {
        indices[base + i] = 0;
        continue;
      }
      const Pixel8 p = Broadcast(px);
      float* out = &distances[base + i];
      indices[base + i] = px.a == 1.0f ? SearchAccepting<true>(nearestMap.heads[h], p, px, minOpaque, out)
                                       : SearchAccepting<false>(nearestMap.heads[h], p, px, minOpaque, out);
    }
  }
}

}  // namespace

// Only for a processor with AVX2: quant_dispatch.cpp checks with the probe.
const NearestKernels& Avx2NearestKernels() {
  static const NearestKernels kernels{FindNearestAvx2, FindNearestRunAvx2, FindNearestBatchAvx2};
  return kernels;
}

}  // namespace gifapi
