#include "quant/palette_search.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/thread_pool.h"
#include "quant/median_cut.h"
#include "quant/nearest_map.h"

namespace gifapi {

namespace {

constexpr int kTrialBudget = 49;
constexpr int kRefinementPasses = 31;
constexpr double kRefinementStop = 1.0 / 4194304;  // 2^-22

struct VoronoiAccumulator {
  double a = 0, r = 0, g = 0, b = 0, total = 0;
};

// The colours of `count` items, written to `colors` for the search.
void ColorsOf(const GridHistogramItem* items, uint32_t count, FloatPixel* colors) {
  for (uint32_t i = 0; i < count; ++i) colors[i] = ColorOf(items[i]);
}

}  // namespace

double VoronoiIteration(GridHistogram& histogram, Colormap& map, float minOpaque, VoronoiCallback callback,
                        ThreadPool* pool) {
  std::vector<VoronoiAccumulator> acc(map.colors);
  NearestMapPtr nearest = BuildNearestMap(map);
  double sum = 0;
  GridHistogramItem* items = histogram.items.get();
  // The colours of a chunk are matched together (the search is fastest on
  // many at once); the callback of an item comes after its match and changes
  // only its weight, which neither the search nor the sums read. Then the
  // batch is summed in item order: the error by one thread, each entry's
  // centre by the thread that owns the entry (entries are shared out in
  // ranges), so every sum runs as one thread runs it.
  constexpr uint32_t kChunk = 4096;
  const uint32_t threads = pool ? static_cast<uint32_t>(pool->Threads()) : 1;
  const uint32_t batch = kChunk * threads * 4;
  const uint32_t owners = std::min(threads, map.colors);
  std::vector<uint32_t> nearestIndex(std::min(batch, std::max(histogram.size, kChunk)));
  std::vector<float> nearestDistance(nearestIndex.size());
  std::vector<FloatPixel> colors(nearestIndex.size());
  for (uint32_t base = 0; base < histogram.size; base += batch) {
    const uint32_t n = std::min(batch, histogram.size - base);
    const uint32_t chunks = (n + kChunk - 1) / kChunk;
    ParallelFor(pool, chunks, [&](size_t c) {
      const uint32_t first = static_cast<uint32_t>(c) * kChunk;
      const uint32_t m = std::min(kChunk, n - first);
      std::fill_n(nearestDistance.begin() + first, m, 0.0f);  // kept when no head accepts
      ColorsOf(items + base + first, m, colors.data() + first);
      FindNearestBatch(*nearest, colors.data() + first, sizeof(FloatPixel), m, minOpaque, nearestIndex.data() + first,
                       nearestDistance.data() + first);
      if (callback) {
        for (uint32_t j = first; j < first + m; ++j) callback(items[base + j], nearestDistance[j]);
      }
    });
    // The entries lo .. hi - 1 summed, and the error too if asked.
    auto sumBatch = [&](uint32_t lo, uint32_t hi, double* error) {
      for (uint32_t j = 0; j < n; ++j) {
        const float w = items[base + j].perceptualWeight;
        if (error) *error += nearestDistance[j] * w;
        const uint32_t index = nearestIndex[j];
        if (index < lo || index >= hi) continue;
        const FloatPixel& color = colors[j];
        VoronoiAccumulator& a = acc[index];
        a.a += color.a * w;
        a.r += color.r * w;
        a.g += color.g * w;
        a.b += color.b * w;
        a.total += w;
      }
    };
    if (owners == 1) {
      sumBatch(0, map.colors, &sum);
    } else {
      // Task 0 sums the error; task k > 0 the entries of the k-th range.
      ParallelFor(pool, size_t{owners} + 1, [&](size_t task) {
        if (task == 0) return sumBatch(0, 0, &sum);
        sumBatch(static_cast<uint32_t>((task - 1) * map.colors / owners),
                 static_cast<uint32_t>(task * map.colors / owners), nullptr);
      });
    }
  }
  FreeNearestMap(std::move(nearest));

  for (uint32_t i = 0; i < map.colors; ++i) {
    const VoronoiAccumulator& a = acc[i];
    ColormapItem& entry = map.palette[i];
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
      if (targetError > error && error > 0) overshoot = std::min(overshoot * 1.25, targetError / error);
      leastError = error;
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
