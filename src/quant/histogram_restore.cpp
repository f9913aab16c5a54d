#include "quant/histogram_restore.h"

#include <algorithm>

namespace gifapi {

void RestoreGridHistogram(GridHistogram& histogram) {
  GridHistogramItem* const begin = histogram.items.get();
  GridHistogramItem* const end = begin + histogram.size;
  // Colours are unique, so their order is the table's index order again.
  std::sort(begin, end, [](const GridHistogramItem& a, const GridHistogramItem& b) { return a.rgb < b.rgb; });
  for (GridHistogramItem* item = begin; item != end; ++item) {
    item->adjustedWeight = item->perceptualWeight;
    item->sortValue = 0;
  }
}

}  // namespace gifapi
