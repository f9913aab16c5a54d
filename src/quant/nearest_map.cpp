#include "quant/nearest_map.h"

#include <algorithm>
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

// Fills the SIMD copy of a head's candidate colours.
void FillCandidateLanes(NearestHead& head) {
  const uint32_t blocks = (head.candidateCount + 3) / 4;
  head.lanes = AllocateAligned<float>(size_t{blocks} * 16);
  float* lanes = head.lanes.get();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  head.opaque = true;
  for (uint32_t j = 0; j < blocks * 4; ++j) {
    float* block = lanes + (j / 4) * 16 + (j % 4);
    if (j < head.candidateCount) {
      const FloatPixel& c = head.candidates[j].color;
      block[0] = c.a;
      block[4] = c.r;
      block[8] = c.g;
      block[12] = c.b;
      head.opaque = head.opaque && c.a == 1.0f;
    } else {
      block[0] = block[4] = block[8] = block[12] = nan;
    }
  }
}

void FillHeadLanes(NearestMap& nearest) {
  const uint32_t blocks = (nearest.headCount + 3) / 4;
  nearest.headLanes = AllocateAligned<float>(size_t{blocks} * 20);
  nearest.opaqueHeadBlocks = std::make_unique<bool[]>(blocks);
  float* lanes = nearest.headLanes.get();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t h = 0; h < blocks * 4; ++h) {
    float* block = lanes + (h / 4) * 20 + (h % 4);
    if (h < nearest.headCount) {
      const NearestHead& head = nearest.heads[h];
      block[0] = head.center.a;
      block[4] = head.center.r;
      block[8] = head.center.g;
      block[12] = head.center.b;
      block[16] = head.radius;
      if (h % 4 == 0) nearest.opaqueHeadBlocks[h / 4] = true;
      nearest.opaqueHeadBlocks[h / 4] = nearest.opaqueHeadBlocks[h / 4] && head.center.a == 1.0f;
    } else {
      block[0] = 1.0f;
      block[4] = block[8] = block[12] = 0.0f;
      block[16] = nan;
    }
  }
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

namespace {

using FindNearestFn = uint32_t (*)(const NearestMap&, const FloatPixel&, float, float*);

#if GIFAPI_HAVE_SSE2
const FindNearestFn kFindNearest = FindNearestSse2;
#else
const FindNearestFn kFindNearest = FindNearestScalar;
#endif

}  // namespace

uint32_t FindNearest(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, float* outDistance) {
  return kFindNearest(nearestMap, px, minOpaque, outDistance);
}

void FreeNearestMap(NearestMapPtr nearestMap) { nearestMap.reset(); }

}  // namespace gifapi
