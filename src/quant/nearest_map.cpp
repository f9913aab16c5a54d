/*
 * Builds and searches a two-level index that finds a close palette entry for a colour.
 * BuildNearestMap turns a small set of centre colours into heads, each with a candidate list and
 * the radius within which that list answers. Entries well inside one head are flagged and withheld
 * from later heads, and a last catch-all head takes whatever stays unflagged. A search walks the
 * heads in order and the first to accept the colour decides alone, so head order is part of the
 * result. The colours are also copied into lanes for the SIMD searches, which the forwarding
 * functions at the end reach through the active kernels.
 */
#include "quant/nearest_map.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "quant/quant_constants.h"
#include "quant/quant_dispatch.h"

namespace gifapi {

namespace {

constexpr float kFallbackRadius = 1e20f;
constexpr float kFallbackCandidateRadius = 999.0f;

struct DistanceRecord {
  float distance;
  uint32_t index;
};

// `count` floats at a 64-byte boundary inside `storage`, so that no block
// load of the search straddles two cache lines.
float* AllocateLanes(AlignedArray<float>& storage, size_t count) {
  // The slack pays for moving the start forward: an address 48 bytes past a boundary skips 16
  // bytes, or 4 floats. The outer modulo turns a full step of 64 into 0 when the address is
  // already aligned. `storage` keeps ownership, so the returned pointer lives only as long as it
  // does.
  constexpr size_t kSlack = (kLaneAlignment - kSimdAlignment) / sizeof(float);
  storage = AllocateAligned<float>(count + kSlack);
  const auto address = reinterpret_cast<uintptr_t>(storage.get());
  return storage.get() + ((kLaneAlignment - address % kLaneAlignment) % kLaneAlignment) / sizeof(float);
}

// Fills the SIMD copy of a head's candidate colours.
void FillCandidateLanes(NearestHead& head) {
  // One block more: the AVX2 search reads blocks two at a time.
  const uint32_t blocks = (head.candidateCount + kLaneBlock - 1) / kLaneBlock + 1;
  float* lanes = AllocateLanes(head.laneStorage, size_t{blocks} * kCandidateBlockFloats);
  head.lanes = lanes;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  head.opaque = true;
  for (uint32_t j = 0; j < blocks * kLaneBlock; ++j) {
    // Already includes the slot within the block, so the channel offsets below select the lane:
    // candidate 10 goes to slot 2 of block 1.
    float* block = lanes + (j / kLaneBlock) * kCandidateBlockFloats + (j % kLaneBlock);
    if (j < head.candidateCount) {
      const FloatPixel& c = head.candidates[j].color;
      block[kLaneA] = c.a;
      block[kLaneR] = c.r;
      block[kLaneG] = c.g;
      block[kLaneB] = c.b;
      head.opaque = head.opaque && c.a == 1.0f;
    } else {
      block[kLaneA] = block[kLaneR] = block[kLaneG] = block[kLaneB] = nan;
    }
  }
}

// Needs headCount and the centres and radii to be final, the catch-all head included, because they
// are copied here.
void FillHeadLanes(NearestMap& nearest) {
  const uint32_t blocks = (nearest.headCount + kLaneBlock - 1) / kLaneBlock;
  float* lanes = AllocateLanes(nearest.headLaneStorage, size_t{blocks} * kHeadBlockFloats);
  nearest.headLanes = lanes;
  nearest.opaqueHeads4 = std::make_unique<bool[]>(size_t{blocks} * 2);
  nearest.opaqueHeads8 = std::make_unique<bool[]>(blocks);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t h = 0; h < blocks * kLaneBlock; ++h) {
    float* block = lanes + (h / kLaneBlock) * kHeadBlockFloats + (h % kLaneBlock);
    if (h < nearest.headCount) {
      const NearestHead& head = nearest.heads[h];
      block[kLaneA] = head.center.a;
      block[kLaneR] = head.center.r;
      block[kLaneG] = head.center.g;
      block[kLaneB] = head.center.b;
      block[kLaneRadius] = head.radius;
    } else {
      // Alpha 1 agrees with the opaque flags below, which count padding heads as opaque; the NaN
      // radius is what makes them reject.
      block[kLaneA] = 1.0f;
      block[kLaneR] = block[kLaneG] = block[kLaneB] = 0.0f;
      block[kLaneRadius] = nan;
    }
  }
  for (uint32_t q = 0; q < blocks * 2; ++q) {
    bool opaque = true;
    for (uint32_t h = q * 4; h < q * 4 + 4; ++h)
      opaque = opaque && (h >= nearest.headCount || nearest.heads[h].center.a == 1.0f);
    nearest.opaqueHeads4[q] = opaque;
  }
  for (uint32_t q = 0; q < blocks; ++q)
    nearest.opaqueHeads8[q] = nearest.opaqueHeads4[2 * q] && nearest.opaqueHeads4[2 * q + 1];
}

// Equal distances keep increasing palette index, so the result does not
// depend on the sort algorithm.
bool RecordBefore(const DistanceRecord& x, const DistanceRecord& y) {
  return x.distance < y.distance || (x.distance == y.distance && x.index < y.index);
}

// Lists the `num` unflagged palette entries nearest to `centre`, then flags those close enough to
// it that later heads can do without them. `flags` and `skipped` carry over from head to head and
// must change together, since the caller sizes later lists from `skipped`. `records` is only
// scratch space, reused to save allocations.
void BuildHead(NearestHead& head, const Colormap& map, uint32_t num, std::vector<uint8_t>& flags, uint32_t& skipped,
               const FloatPixel& centre, std::vector<DistanceRecord>& records) {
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
  // Distances are squared, so a quarter here is half in plain length. With the farthest candidate
  // at 0.64 the radius is 0.16: an accepted colour lies within 0.4 of the centre, while unflagged
  // entries left off the list lie at least 0.8 from it, hence at least 0.4 from the colour.
  head.radius = records[n - 1].distance * 0.25f;
  // Continuing with radius 0.16, entries below about 0.036 are flagged. A radius of 1/64 or less
  // flags nothing. The farthest candidate never qualifies, so a palette with entries always leaves
  // at least one for the catch-all head.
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
  // Rounds up, so even one colour gives one centre; 256 colours give 64. The result may refer to
  // `temporary`, which must outlive it.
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
  // One more than the centres, for the catch-all head.
  nearest->heads = std::make_unique<NearestHead[]>(size_t{s} + 1);
  std::vector<DistanceRecord> records;
  records.reserve(map.colors);
  uint32_t h = 0;
  for (; h < s; ++h) {
    // Shares the unflagged entries over about half the heads still to come, so lists overlap. With
    // 256 colours and 64 centres the first head gets 256 / 32 + 1 = 9. The divisor is at least 1
    // because h < s, and BuildHead caps the count at what is left.
    const uint32_t num = (map.colors - skipped) / ((s - h + 1) / 2) + 1;
    BuildHead(nearest->heads[h], map, num, flags, skipped, centres.palette[h].color, records);
    if (nearest->heads[h].candidateCount == 0) break;
  }

  // Must come last: its huge radius accepts practically any finite colour, so a head after it
  // would hardly be reached. Its candidates stay in palette order, not sorted by distance.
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

// Relies on each head having at least one candidate, as the first is read without a check.
// Translucent candidates are penalized only when px itself is more opaque than minOpaque.
uint32_t FindNearestScalar(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, float* outDistance) {
  const bool penalize = px.a > minOpaque;
  for (uint32_t h = 0; h < nearestMap.headCount; ++h) {
    const NearestHead& head = nearestMap.heads[h];
    // Written as a negated >= so that a NaN distance rejects the head.
    if (!(head.radius >= ColorDifference(px, head.center))) continue;
    const NearestCandidate* best = &head.candidates[0];
    float bestDistance = ColorDifference(px, best->color);
    if (penalize && best->color.a < 1.0f) bestDistance += kTranslucentPenalty;
    for (uint32_t j = 1; j < head.candidateCount; ++j) {
      const NearestCandidate& c = head.candidates[j];
      float d = ColorDifference(px, c.color);
      if (penalize && c.color.a < 1.0f) d += kTranslucentPenalty;
      // Strict, so on a tie the earlier candidate stays; the SIMD forms have to keep this order to
      // answer alike.
      if (d < bestDistance) {
        bestDistance = d;
        best = &c;
      }
    }
    if (outDistance) *outDistance = bestDistance;
    return best->index;
  }
  // Reached when no head accepts, as for a colour with NaN channels; outDistance is left
  // untouched.
  return 0;
}

const NearestKernels& ScalarNearestKernels() {
  static const NearestKernels kernels{FindNearestScalar, FindNearestIgnoringHead<FindNearestScalar>,
                                      FindNearestEach<FindNearestScalar>};
  return kernels;
}

FindNearestFn ActiveFindNearest() {
  // Looked up once, on the first call, and kept for the rest of the run.
  static const FindNearestFn find = ActiveQuantKernels().nearest->find;
  return find;
}

FindNearestRunFn ActiveFindNearestRun() {
  static const FindNearestRunFn findRun = ActiveQuantKernels().nearest->findRun;
  return findRun;
}

uint32_t FindNearest(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, float* outDistance) {
  return ActiveFindNearest()(nearestMap, px, minOpaque, outDistance);
}

uint32_t FindNearestRun(const NearestMap& nearestMap, const FloatPixel& px, float minOpaque, uint32_t* head) {
  return ActiveFindNearestRun()(nearestMap, px, minOpaque, head);
}

void FindNearestBatch(const NearestMap& nearestMap, const FloatPixel* first, size_t strideBytes, uint32_t count,
                      float minOpaque, uint32_t* indices, float* distances) {
  ActiveQuantKernels().nearest->findBatch(nearestMap, first, strideBytes, count, minOpaque, indices, distances);
}

// Takes ownership by value, so callers have to move their pointer in; a null one is harmless.
void FreeNearestMap(NearestMapPtr nearestMap) { nearestMap.reset(); }

}  // namespace gifapi
