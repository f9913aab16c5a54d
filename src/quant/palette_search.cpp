/*
 * Fits a palette to a weighted colour histogram by trial and error. Each trial cuts a palette,
 * then one Voronoi pass measures its error, moves its entries and may raise histogram weights, so
 * trials depend on their order through the shared histogram. The refinement loop repeats that same
 * pass without touching the weights, and the sorting functions order the entries by the popularity
 * the latest pass left.
 */
#include "quant/palette_search.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/thread_pool.h"
#include "quant/median_cut.h"
#include "quant/nearest_map.h"
#include "quant/voronoi_sums.h"

namespace gifapi {

namespace {

constexpr int kTrialBudget = 49;
constexpr int kRefinementPasses = 31;
constexpr double kRefinementStop = 1.0 / 4194304;  // 2^-22

}  // namespace

double VoronoiIteration(GridHistogram& histogram, Colormap& map, float minOpaque, VoronoiCallback callback,
                        ThreadPool* pool) {
  std::vector<VoronoiAccumulator> acc(map.colors);
  NearestMapPtr nearest = BuildNearestMap(map);
  const double sum = pool && pool->Threads() > 1
                         ? MatchAndSumOnPool(histogram, *nearest, map.colors, minOpaque, callback, acc.data(), *pool)
                         : MatchAndSum(histogram, *nearest, minOpaque, callback, acc.data());
  FreeNearestMap(std::move(nearest));

  for (uint32_t i = 0; i < map.colors; ++i) {
    const VoronoiAccumulator& a = acc[i];
    ColormapItem& entry = map.palette[i];
    // An entry that won no colours keeps its old colour, as there is no weight to divide by; its
    // popularity becomes 0.
    if (a.total != 0) {
      entry.color = {static_cast<float>(a.a / a.total), static_cast<float>(a.r / a.total),
                     static_cast<float>(a.g / a.total), static_cast<float>(a.b / a.total)};
    }
    entry.popularity = static_cast<float>(a.total);
  }
  return sum / histogram.totalPerceptualWeight;
}

int RefinePalette(GridHistogram& histogram, Colormap& map, ThreadPool* pool) {
  // The first comparison is against 1e20; a NaN error (empty histogram)
  // never compares as converged, so all passes run.
  double previous = 1e20;
  for (int pass = 1; pass <= kRefinementPasses; ++pass) {
    const double error = VoronoiIteration(histogram, map, 1.0f, nullptr, pool);
    if (std::fabs(previous - error) < kRefinementStop) return pass;
    previous = error;
  }
  return kRefinementPasses;
}

void AdjustWeightCallback(GridHistogramItem& item, float distance) {
  // The factor is 1 for a perfect match, yet the weight still gains the perceptual weight. With
  // distance 3 and both weights 2, it becomes 2 * (2 + 2) = 8.
  const float grow = static_cast<float>(std::sqrt(static_cast<double>(distance + 1.0f)));
  item.adjustedWeight = grow * (item.perceptualWeight + item.adjustedWeight);
}

void SortByPopularity(ColormapItem* begin, ColormapItem* end) {
  std::stable_sort(begin, end,
                   [](const ColormapItem& x, const ColormapItem& y) { return x.popularity < y.popularity; });
}

void SortPalette(Colormap& map) {
  ColormapItem* palette = map.palette.get();
  uint32_t t = 0;
  for (uint32_t i = 0; i < map.colors;) {
    // Translucent: the writer's 8-bit alpha would be below 255.
    if (palette[i].color.a * 256.0f < 255.0f) {
      const bool moved = i != t;
      if (moved) std::swap(palette[t], palette[i]);
      ++t;
      // The entry swapped into i has not been counted for this position, so i is tested again
      // before it advances. For opaque, translucent, translucent, t ends at 2 with the opaque
      // entry last.
      if (moved) continue;
    }
    ++i;
  }
  SortByPopularity(palette, palette + t);
  SortByPopularity(palette + t, palette + map.colors);
}

ColormapPtr FindBestPalette(GridHistogram& histogram, double targetError, float minOpaque, PaletteSearchStats* stats,
                            ThreadPool* pool, uint32_t largest) {
  PaletteSearchStats counts;
  // An accepted trial costs 1, a rejected one 6, or 9 when its error exceeds four times the least.
  // The first is always accepted, so at least 7 trials run.
  int trials = kTrialBudget;
  uint32_t maxColors = largest;
  double overshoot = 1.05;
  ColormapPtr best;
  double leastError = 0;
  do {
    ColormapPtr candidate = MedianCut(histogram, maxColors, targetError * overshoot, minOpaque, pool);
    if (candidate->subset) {
      Colormap& subset = *candidate->subset;
      SortByPopularity(subset.palette.get(), subset.palette.get() + subset.colors);
    }
    ++counts.trials;
    const VoronoiCallback callback = (!best && targetError > 0) ? nullptr : AdjustWeightCallback;
    const double error = VoronoiIteration(histogram, *candidate, minOpaque, callback, pool);

    if (!best || error < leastError || (error <= targetError && candidate->colors < maxColors)) {
      // An error under the target loosens the next cut: target 0.01, error 0.008 and overshoot
      // 1.05 give min(1.3125, 1.25) = 1.25.
      if (targetError > error && error > 0) overshoot = std::min(overshoot * 1.25, targetError / error);
      leastError = error;
      // The limit never rises: 100 colours under a limit of 255 leave 101 for the next trial.
      maxColors = std::min(candidate->colors + 1, maxColors);
      best = std::move(candidate);  // releases the previous best with its subset
      trials -= 1;
      ++counts.accepted;
    } else {
      overshoot = 1.0;
      trials -= 6;
      if (error > leastError * 4) trials -= 3;
    }
  } while (trials > 0);
  if (stats) *stats = counts;
  return best;
}

}  // namespace gifapi
