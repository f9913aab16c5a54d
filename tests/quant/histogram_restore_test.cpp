// One histogram searched again for fewer colours gives the palette a fresh
// histogram gives.
#include "quant/histogram_restore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "quant/build_palette.h"

namespace gifapi {
namespace {

// The counts are compared first, so the byte comparison runs only when both palettes have that
// many entries.
bool SamePalette(const Colormap& a, const Colormap& b) {
  return a.colors == b.colors && std::memcmp(a.palette.get(), b.palette.get(), a.colors * sizeof(ColormapItem)) == 0;
}

TEST(RestoreGridHistogram, LaterSearchesGiveTheFreshPalettes) {
  auto table = NewColorWeightTable();
  std::mt19937 rng(7);
  // Colours drawn more than once add up; the weights are sixteenths from 1/16 to 12.5, so these
  // small sums are exact in a float.
  for (int i = 0; i < 40000; ++i) table->weights[rng() & 0xFFFFFFu] += static_cast<float>(1 + rng() % 200) / 16;
  GridHistogramPtr kept = MakeGridHistogram(*table);
  // This copy is never searched, so it keeps the state that each restore of the other one is
  // measured against.
  const GridHistogramPtr fresh = MakeGridHistogram(*table);
  ColormapPtr first = SearchPalette(*kept, nullptr, 255);
  EXPECT_TRUE(SamePalette(*first, *BuildPalette(*table, nullptr, 255)));
  for (const uint32_t colors : {127u, 63u, 5u}) {
    SCOPED_TRACE(colors);
    // The restore comes before both the comparison and the next search, because each pass starts
    // from a histogram the previous search has already worked on.
    RestoreGridHistogram(*kept);
    ASSERT_EQ(kept->size, fresh->size);
    EXPECT_EQ(std::memcmp(kept->items.get(), fresh->items.get(), fresh->size * sizeof(GridHistogramItem)), 0);
    ColormapPtr again = SearchPalette(*kept, nullptr, colors);
    EXPECT_TRUE(SamePalette(*again, *BuildPalette(*table, nullptr, colors)));
  }
}

}  // namespace
}  // namespace gifapi
