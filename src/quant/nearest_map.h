#pragma once
// The quantizer's colour distance and nearest-palette-entry search.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/aligned_buffer.h"
#include "quant/colormap.h"

namespace gifapi {

// Per channel the larger of the squared differences composited on black and
// on white, summed (r + g) + b. Single precision; the fast search repeats
// exactly this operation order.
inline float ColorDifference(const FloatPixel& x, const FloatPixel& y) {
  const float alphas = y.a - x.a;
  const float br = x.r - y.r, wr = br + alphas;
  const float bg = x.g - y.g, wg = bg + alphas;
  const float bb = x.b - y.b, wb = bb + alphas;
  const float dr = br * br > wr * wr ? br * br : wr * wr;
  const float dg = bg * bg > wg * wg ? bg * bg : wg * wg;
  const float db = bb * bb > wb * wb ? bb * bb : wb * wb;
  return (dr + dg) + db;
}

struct NearestCandidate {
  FloatPixel color;
  float radius = 0;
  uint32_t index = 0;
};

struct NearestHead {
  FloatPixel center;
  float radius = 0;
  uint32_t candidateCount = 0;
  std::unique_ptr<NearestCandidate[]> candidates;
  // The candidates' colours in blocks of eight, a[8] r[8] g[8] b[8] per
  // block, the last block padded with NaN (never a strict improvement) and
  // followed by one more block of NaN. 64-byte aligned inside laneStorage.
  const float* lanes = nullptr;
  AlignedArray<float> laneStorage;
  bool opaque = false;  // every candidate has a == 1
};

struct NearestMap {
  std::unique_ptr<NearestHead[]> heads;
  uint32_t headCount = 0;
  // The heads' centres and radii in blocks of eight: a r g b radius, eight
  // of each per block; padding heads have a NaN radius and never accept.
  // 64-byte aligned inside headLaneStorage.
  const float* headLanes = nullptr;
  AlignedArray<float> headLaneStorage;
  // Every centre has a == 1, per four heads and per eight heads.
  std::unique_ptr<bool[]> opaqueHeads4;
  std::unique_ptr<bool[]> opaqueHeads8;
};

using NearestMapPtr = std::unique_ptr<NearestMap>;

// For a palette of at least one entry.
NearestMapPtr BuildNearestMap(const Colormap& map);
// The palette index answering px; outDistance (optional) gets its distance
// including any penalty.
uint32_t FindNearest(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, float* outDistance);
void FreeNearestMap(NearestMapPtr nearestMap);

// FindNearest for `count` colours, the first at `first` and each next one
// `strideBytes` further: indices[i] and distances[i] get the answer for
// colour i; distances[i] stays as it was when no head accepts colour i.
void FindNearestBatch(const NearestMap& nearestMap, const FloatPixel* first, size_t strideBytes, uint32_t count,
                      float minOpaque, uint32_t* indices, float* distances);

// FindNearest without outDistance, for a run of similar colours: *head holds
// the head that accepted the previous colour (0 at the start) and receives
// the one that accepts px. The answer is FindNearest's whatever *head holds.
uint32_t FindNearestRun(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, uint32_t* head);

using FindNearestFn = uint32_t (*)(const NearestMap&, const FloatPixel&, float, float*);
using FindNearestRunFn = uint32_t (*)(const NearestMap&, const FloatPixel&, float, uint32_t*);
using FindNearestBatchFn = void (*)(const NearestMap&, const FloatPixel*, size_t, uint32_t, float, uint32_t*, float*);

// One form of the three searches; every form answers alike.
struct NearestKernels {
  FindNearestFn find;
  FindNearestRunFn findRun;
  FindNearestBatchFn findBatch;
};

const NearestKernels& ScalarNearestKernels();
// The fast forms, in builds that have them (see quant_dispatch.h); the AVX2
// one only for a processor that runs it.
const NearestKernels& Sse2NearestKernels();
const NearestKernels& Avx2NearestKernels();

// The plain FindNearest, the reference of every form.
uint32_t FindNearestScalar(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, float* outDistance);

// The run and batch searches of a form that has only FindNearest.
template <FindNearestFn kFind>
uint32_t FindNearestIgnoringHead(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, uint32_t*) {
  return kFind(nearestMap, px, minOpaque, nullptr);
}
template <FindNearestFn kFind>
void FindNearestEach(const NearestMap& nearestMap, const FloatPixel* first, size_t strideBytes, uint32_t count,
                     float minOpaque, uint32_t* indices, float* distances) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(first);
  for (uint32_t i = 0; i < count; ++i) {
    const auto* px = reinterpret_cast<const FloatPixel*>(bytes + size_t{i} * strideBytes);
    indices[i] = kFind(nearestMap, *px, minOpaque, &distances[i]);
  }
}

// The forms FindNearest and FindNearestRun use, for callers with many
// searches.
FindNearestFn ActiveFindNearest();
FindNearestRunFn ActiveFindNearestRun();

}  // namespace gifapi
