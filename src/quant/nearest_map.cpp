#include "quant/nearest_map.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace gifapi {

namespace {

constexpr float kFallbackRadius = 1e20f;
constexpr float kFallbackCandidateRadius = 999.0f;
constexpr float kTranslucentPenalty = 1.0f / 1024.0f;

struct DistanceRecord {
  float distance;
  uint32_t index;
};

// `count` floats at a 64-byte boundary inside `storage`, so that no block
// load of the search straddles two cache lines.
float* AllocateLanes(AlignedArray<float>& storage, size_t count) {
  constexpr size_t kSlack = (64 - kSimdAlignment) / sizeof(float);
  storage = AllocateAligned<float>(count + kSlack);
  const auto address = reinterpret_cast<uintptr_t>(storage.get());
  return storage.get() + ((64 - address % 64) % 64) / sizeof(float);
}

// Fills the SIMD copy of a head's candidate colours.
void FillCandidateLanes(NearestHead& head) {
  // One block more: the AVX2 search reads blocks two at a time.
  const uint32_t blocks = (head.candidateCount + 7) / 8 + 1;
  float* lanes = AllocateLanes(head.laneStorage, size_t{blocks} * 32);
  head.lanes = lanes;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  head.opaque = true;
  for (uint32_t j = 0; j < blocks * 8; ++j) {
    float* block = lanes + (j / 8) * 32 + (j % 8);
    if (j < head.candidateCount) {
      const FloatPixel& c = head.candidates[j].color;
      block[0] = c.a;
      block[8] = c.r;
      block[16] = c.g;
      block[24] = c.b;
      head.opaque = head.opaque && c.a == 1.0f;
    } else {
      block[0] = block[8] = block[16] = block[24] = nan;
    }
  }
}

void FillHeadLanes(NearestMap& nearest) {
  const uint32_t blocks = (nearest.headCount + 7) / 8;
  float* lanes = AllocateLanes(nearest.headLaneStorage, size_t{blocks} * 40);
  nearest.headLanes = lanes;
  nearest.opaqueHeads4 = std::make_unique<bool[]>(size_t{blocks} * 2);
  nearest.opaqueHeads8 = std::make_unique<bool[]>(blocks);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t h = 0; h < blocks * 8; ++h) {
    float* block = lanes + (h / 8) * 40 + (h % 8);
    if (h < nearest.headCount) {
      const NearestHead& head = nearest.heads[h];
      block[0] = head.center.a;
      block[8] = head.center.r;
      block[16] = head.center.g;
      block[24] = head.center.b;
      block[32] = head.radius;
    } else {
      block[0] = 1.0f;
      block[8] = block[16] = block[24] = 0.0f;
      block[32] = nan;
    }
  }
  for (uint32_t q = 0; q < blocks * 2; ++q) {
    bool opaque = true;
    for (uint32_t h = q * 4; h < q * 4 + 4; ++h) opaque = opaque && (h >= nearest.headCount || nearest.heads[h].center.a == 1.0f);
    nearest.opaqueHeads4[q] = opaque;
  }
  for (uint32_t q = 0; q < blocks; ++q) nearest.opaqueHeads8[q] = nearest.opaqueHeads4[2 * q] && nearest.opaqueHeads4[2 * q + 1];
}

// Equal distances keep increasing palette index, so the result does not
// depend on the sort algorithm.
bool RecordBefore(const DistanceRecord& x, const DistanceRecord& y) {
  return x.distance < y.distance || (x.distance == y.distance && x.index < y.index);
}

void BuildHead(NearestHead& head, const Colormap& map, uint32_t num, std::vector<uint8_t>& flags,
               uint32_t& skipped, const FloatPixel& centre, std::vector<DistanceRecord>& records) {
  records.clear();
  for (uint32_t i = 0; i < map.colors; ++i) {
    if (!flags[i]) records.push_back({ColorDifference(centre, map.palette[i].color), i});
  }
  const uint32_t n = std::min<uint32_t>(num, static_cast<uint32_t>(records.size()));
  std::partial_sort(records.begin(), records.begin() + n, records.end(), RecordBefore);

  head.center = centre;
  head.candidateCount = n;
  head.candidates = std::make_unique<NearestCandidate[]>(n);
  if (n == 0) return;
  for (uint32_t j = 0; j < n; ++j) {
    head.candidates[j] = {map.palette[records[j].index].color, records[j].distance, records[j].index};
  }
  head.radius = records[n - 1].distance * 0.25f;
  const float exclusive = head.radius * 0.25f - 1.0f / 256.0f;
  for (uint32_t j = 0; j < n; ++j) {
    if (records[j].distance < exclusive) {
      flags[records[j].index] = 1;
      ++skipped;
    }
  }
}

// The palette whose colours become head centres: the subset when it is small
// enough, else a copy of the first (colors + 3) / 4 entries of the subset or
// of the palette itself.
const Colormap& SelectSubsetPalette(const Colormap& map, ColormapPtr& temporary) {
  const uint32_t k = (map.colors + 3) / 4;
  if (map.subset && map.subset->colors <= k) return *map.subset;
  const Colormap& source = map.subset ? *map.subset : map;
  temporary = NewColormap(k);
  std::copy(source.palette.get(), source.palette.get() + k, temporary->palette.get());
  return *temporary;
}

}  // namespace

NearestMapPtr BuildNearestMap(const Colormap& map) {
  std::vector<uint8_t> flags(map.colors, 0);
  uint32_t skipped = 0;
  ColormapPtr temporary;
  const Colormap& centres = SelectSubsetPalette(map, temporary);
  const uint32_t s = centres.colors;

  auto nearest = std::make_unique<NearestMap>();
  nearest->heads = std::make_unique<NearestHead[]>(size_t{s} + 1);
  std::vector<DistanceRecord> records;
  records.reserve(map.colors);
  uint32_t h = 0;
  for (; h < s; ++h) {
    const uint32_t num = (map.colors - skipped) / ((s - h + 1) / 2) + 1;
    BuildHead(nearest->heads[h], map, num, flags, skipped, centres.palette[h].color, records);
    if (nearest->heads[h].candidateCount == 0) break;
  }

  NearestHead& fallback = nearest->heads[h];
  fallback.center = FloatPixel{};
  fallback.radius = kFallbackRadius;
  fallback.candidateCount = map.colors - skipped;
  fallback.candidates = std::make_unique<NearestCandidate[]>(fallback.candidateCount);
  uint32_t n = 0;
  for (uint32_t i = 0; i < map.colors; ++i) {
    if (!flags[i]) fallback.candidates[n++] = {map.palette[i].color, kFallbackCandidateRadius, i};
  }
  nearest->headCount = h + 1;

  for (uint32_t i = 0; i < nearest->headCount; ++i) FillCandidateLanes(nearest->heads[i]);
  FillHeadLanes(*nearest);
  return nearest;
}

uint32_t FindNearestScalar(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, float* outDistance) {
  const bool penalize = px.a > minOpaque;
  for (uint32_t h = 0; h < nearestMap.headCount; ++h) {
    const NearestHead& head = nearestMap.heads[h];
    if (!(head.radius >= ColorDifference(px, head.center))) continue;
    const NearestCandidate* best = &head.candidates[0];
    float bestDistance = ColorDifference(px, best->color);
    if (penalize && best->color.a < 1.0f) bestDistance += kTranslucentPenalty;
    for (uint32_t j = 1; j < head.candidateCount; ++j) {
      const NearestCandidate& c = head.candidates[j];
      float d = ColorDifference(px, c.color);
      if (penalize && c.color.a < 1.0f) d += kTranslucentPenalty;
      if (d < bestDistance) {
        bestDistance = d;
        best = &c;
      }
    }
    if (outDistance) *outDistance = bestDistance;
    return best->index;
  }
  return 0;
}

FindNearestFn ActiveFindNearest() {
#if GIFAPI_HAVE_SSE2
  static const FindNearestFn chosen = CpuHasAvx2() ? FindNearestAvx2 : FindNearestSse2;
  return chosen;
#else
  return FindNearestScalar;
#endif
}

uint32_t FindNearest(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, float* outDistance) {
  return ActiveFindNearest()(nearestMap, px, minOpaque, outDistance);
}

namespace {

template <FindNearestFn kFind>
uint32_t IgnoringHead(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, uint32_t*) {
  return kFind(nearestMap, px, minOpaque, nullptr);
}

}  // namespace

FindNearestRunFn ActiveFindNearestRun() {
#if GIFAPI_HAVE_SSE2
  static const FindNearestRunFn chosen = CpuHasAvx2() ? FindNearestRunAvx2 : IgnoringHead<FindNearestSse2>;
  return chosen;
#else
  return IgnoringHead<FindNearestScalar>;
#endif
}

uint32_t FindNearestRun(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, uint32_t* head) {
  return ActiveFindNearestRun()(nearestMap, px, minOpaque, head);
}

void FindNearestBatch(const NearestMap& nearestMap, const FloatPixel* first, size_t strideBytes, uint32_t count,
                      float minOpaque, uint32_t* indices, float* distances) {
#if GIFAPI_HAVE_SSE2
  static const bool avx2 = CpuHasAvx2();
  if (avx2) return FindNearestBatchAvx2(nearestMap, first, strideBytes, count, minOpaque, indices, distances);
#endif
  const FindNearestFn find = ActiveFindNearest();
  const auto* bytes = reinterpret_cast<const unsigned char*>(first);
  for (uint32_t i = 0; i < count; ++i) {
    const auto* px = reinterpret_cast<const FloatPixel*>(bytes + i * strideBytes);
    indices[i] = find(nearestMap, *px, minOpaque, &distances[i]);
  }
}

void FreeNearestMap(NearestMapPtr nearestMap) { nearestMap.reset(); }

}  // namespace gifapi
