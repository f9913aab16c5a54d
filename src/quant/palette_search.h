#pragma once
// The feedback loop of median-cut trials and the Voronoi passes that measure
// and refine a palette over a GridHistogram.

#include "quant/colormap.h"
#include "quant/histogram.h"
#include "quant/voronoi_sums.h"

namespace gifapi {
class ThreadPool;
}

namespace gifapi {

struct PaletteSearchStats {
  int trials = 0;    // median cuts run
  int accepted = 0;  // of them, the ones that became the best so far
};

// Each function exists for Histogram and GridHistogram; both give the same
// results for the same colours.
// The most colours a palette has (the GIF's 256th entry is the transparent
// index).
inline constexpr uint32_t kMaxPaletteColors = 255;

// The best of up to 49 median-cut trials of at most `largest` colours;
// `stats` (optional) counts them. With a pool the colours are matched on its
// threads; the result is the same.
ColormapPtr FindBestPalette(GridHistogram& histogram, double targetError, float minOpaque,
                            PaletteSearchStats* stats = nullptr, ThreadPool* pool = nullptr,
                            uint32_t largest = kMaxPaletteColors);
// Voronoi passes without callback until the error changes by less than
// 2^-22, at most 31; returns the number of passes run.
int RefinePalette(GridHistogram& histogram, Colormap& map, ThreadPool* pool = nullptr);
// Mean error of `map` over the histogram, measured before the pass moves each
// entry to the weighted centre of the colours it wins.
double VoronoiIteration(GridHistogram& histogram, Colormap& map, float minOpaque, VoronoiCallback callback,
                        ThreadPool* pool = nullptr);
// Raises the working weight of badly matched colours for the next trial.
void AdjustWeightCallback(GridHistogramItem& item, float distance);
// Translucent entries first, then each group by increasing popularity.
void SortPalette(Colormap& map);
// Increasing popularity; entries of equal popularity keep their order.
void SortByPopularity(ColormapItem* begin, ColormapItem* end);

}  // namespace gifapi
