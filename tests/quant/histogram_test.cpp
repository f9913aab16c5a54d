#include "quant/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace gifapi {
namespace {

TEST(MakeHistogram, EmptyTableGivesNoItems) {
  const ColorWeightTablePtr table = NewColorWeightTable();
  table->weights[77] = -0.0f;  // a zero of either sign is no colour
  const GridHistogramPtr histogram = MakeGridHistogram(*table);
  EXPECT_EQ(histogram->size, 0u);
  EXPECT_EQ(histogram->totalPerceptualWeight, 0.0);
}

TEST(MakeHistogram, ItemsInIndexOrderWithExactChannelsAndSinglePrecisionSum) {
  const ColorWeightTablePtr table = NewColorWeightTable();
  struct Entry {
    uint32_t index;
    float weight;
  } entries[] = {
      // 2^24 first: each later 1 is lost in a single-precision sum.
      {0x000000, 16777216.0f}, {0x000001, 1.0f},   {0x00000F, 1.0f}, {0x000010, 0.25f},
      {0x12AB7F, 3.5f},        {0xFF00FF, 1e-30f}, {0xFFFFFF, 2.0f},
  };
  for (const Entry& e : entries) table->weights[e.index] = e.weight;
  float sum = 0;
  for (const Entry& e : entries) sum += e.weight;
  ASSERT_NE(static_cast<double>(sum), 16777216.0 + 1 + 1 + 0.25 + 3.5 + 1e-30 + 2.0);

  const GridHistogramPtr histogram = MakeGridHistogram(*table);
  ASSERT_EQ(histogram->size, std::size(entries));
  EXPECT_EQ(histogram->totalPerceptualWeight, static_cast<double>(sum));
  for (size_t k = 0; k < std::size(entries); ++k) {
    const GridHistogramItem& item = histogram->items[k];
    const uint32_t i = entries[k].index;
    EXPECT_EQ(item.rgb, i);
    const FloatPixel color = ColorOf(item);
    EXPECT_EQ(color.a, 1.0f);
    EXPECT_EQ(color.r, static_cast<float>(i >> 16) / 255.0f);
    EXPECT_EQ(color.g, static_cast<float>((i >> 8) & 0xFF) / 255.0f);
    EXPECT_EQ(color.b, static_cast<float>(i & 0xFF) / 255.0f);
    EXPECT_EQ(item.perceptualWeight, entries[k].weight);
    EXPECT_EQ(item.adjustedWeight, entries[k].weight);
    EXPECT_EQ(item.sortValue, 0u);
  }
  EXPECT_EQ(table->weights[0x12AB7F], 3.5f);  // the table is only read
}

// Colours in every 2 MiB range handed back, and on both sides of each
// boundary: the list made while the table is given back holds the colours and
// weights of the list made from the kept table, in the same order.
TEST(MakeHistogram, ListMadeWhileTheTableIsGivenBackMatchesTheKeptTable) {
  ColorWeightTablePtr table = NewColorWeightTable();
  for (uint32_t i = 0; i < ColorWeightTable::kEntries; i += 4099) table->weights[i] = static_cast<float>(i % 97) + 0.5f;
  for (uint32_t range = 1; range < 32; ++range) {
    table->weights[(range << 19) - 1] = 7.0f;
    table->weights[range << 19] = 9.0f;
  }
  table->weights[ColorWeightTable::kEntries - 1] = 3.0f;
  const GridHistogramPtr kept = MakeGridHistogram(*table);
  ASSERT_EQ(kept->items[kept->size - 1].rgb, ColorWeightTable::kEntries - 1);
  const GridHistogramPtr consumed = MakeGridHistogram(std::move(table));
  ASSERT_EQ(consumed->size, kept->size);
  EXPECT_EQ(consumed->totalPerceptualWeight, kept->totalPerceptualWeight);
  EXPECT_EQ(std::memcmp(consumed->items.get(), kept->items.get(), kept->size * sizeof(GridHistogramItem)), 0);
}

TEST(FreeColormap, ReleasesPaletteAndSubset) {
  ColormapPtr map = NewColormap(5);
  ASSERT_EQ(map->colors, 5u);
  EXPECT_EQ(map->subset, nullptr);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(map->palette[i].color.a, 0.0f);
    EXPECT_EQ(map->palette[i].popularity, 0.0f);
  }
  map->subset = NewColormap(2);
  FreeColormap(std::move(map));  // the sanitizer build checks that nothing leaks
}

}  // namespace
}  // namespace gifapi
