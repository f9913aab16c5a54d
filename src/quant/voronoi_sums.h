#pragma once
// One Voronoi pass's matching and sums: every histogram item matched to its
// nearest palette entry, the weighted error summed, and each entry's
// weighted colour sums gathered. Every double sum runs in item order, so the
// pooled form gives the one-thread bits.

#include <cstdint>

#include "quant/histogram.h"
#include "quant/nearest_map.h"

namespace gifapi {
class ThreadPool;
}

namespace gifapi {

// Called once per histogram item after it has been matched.
using VoronoiCallback = void (*)(GridHistogramItem& item, float distance);

struct VoronoiAccumulator {
  double a = 0, r = 0, g = 0, b = 0, total = 0;
};

// Matches every item of `histogram` against `nearest`, calls `callback`
// (optional) on each, adds each item's weighted colour to acc[its entry]
// and returns the sum of distance x perceptual weight.
double MatchAndSum(GridHistogram& histogram, const NearestMap& nearest, float minOpaque, VoronoiCallback callback,
                   VoronoiAccumulator* acc);
// The same on the pool's threads, with the same bits; `nearest` is built from
// a palette of `entries` colours.
double MatchAndSumOnPool(GridHistogram& histogram, const NearestMap& nearest, uint32_t entries, float minOpaque,
                         VoronoiCallback callback, VoronoiAccumulator* acc, ThreadPool& pool);

}  // namespace gifapi
