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
  const HistogramPtr histogram = MakeHistogram(*table, kInternalGamma);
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

  const HistogramPtr histogram = MakeHistogram(*table, kInternalGamma);
  ASSERT_EQ(histogram->size, std::size(entries));
  EXPECT_EQ(histogram->totalPerceptualWeight, static_cast<double>(sum));
  for (size_t k = 0; k < std::size(entries); ++k) {
    const HistogramItem& item = histogram->items[k];
    const uint32_t i = entries[k].index;
    EXPECT_EQ(item.color.a, 1.0f);
    EXPECT_EQ(item.color.r, static_cast<float>(i >> 16) / 255.0f);
    EXPECT_EQ(item.color.g, static_cast<float>((i >> 8) & 0xFF) / 255.0f);
    EXPECT_EQ(item.color.b, static_cast<float>(i & 0xFF) / 255.0f);
    EXPECT_EQ(item.perceptualWeight, entries[k].weight);
    EXPECT_EQ(item.adjustedWeight, entries[k].weight);
    EXPECT_EQ(item.colorWeight, 0.0f);
    EXPECT_EQ(item.sortValue, 0u);
  }
  EXPECT_EQ(table->weights[0x12AB7F], 3.5f);  // the table is only read
}

// Colours in every 2 MiB range handed back, and on both sides of each
// boundary: the grid list, kept or made while the table is given back, holds
// the general list's colours and weights in the same order.
TEST(MakeHistogram, GridListsMatchTheGeneralList) {
  ColorWeightTablePtr table = NewColorWeightTable();
  for (uint32_t i = 0; i < ColorWeightTable::kEntries; i += 4099) table->weights[i] = static_cast<float>(i % 97) + 0.5f;
  for (uint32_t range = 1; range < 32; ++range) {
    table->weights[(range << 19) - 1] = 7.0f;
    table->weights[range << 19] = 9.0f;
  }
  table->weights[ColorWeightTable::kEntries - 1] = 3.0f;
  const HistogramPtr general = MakeHistogram(*table, kInternalGamma);
  const GridHistogramPtr kept = MakeGridHistogram(*table);
  const GridHistogramPtr consumed = MakeGridHistogram(std::move(table));
  for (const GridHistogram* grid : {kept.get(), consumed.get()}) {
    ASSERT_EQ(grid->size, general->size);
    EXPECT_EQ(grid->totalPerceptualWeight, general->totalPerceptualWeight);
    for (uint32_t k = 0; k < general->size; ++k) {
      const HistogramItem& want = general->items[k];
      const GridHistogramItem& item = grid->items[k];
      const FloatPixel c = ColorOf(item);
      ASSERT_EQ(std::memcmp(&c, &want.color, sizeof c), 0) << k;
      ASSERT_EQ(item.perceptualWeight, want.perceptualWeight) << k;
      ASSERT_EQ(item.adjustedWeight, want.adjustedWeight) << k;
      ASSERT_EQ(item.sortValue, 0u) << k;
    }
  }
}

TEST(MakeHistogram, OtherGammaAppliesThePowerToColourOnly) {
  const ColorWeightTablePtr table = NewColorWeightTable();
  table->weights[0x40C0FF] = 1.0f;
  const float gammas[] = {1.0f, 0.5f, 2.2f};
  for (float gamma : gammas) {
    const HistogramPtr histogram = MakeHistogram(*table, gamma);
    ASSERT_EQ(histogram->size, 1u);
    const FloatPixel& c = histogram->items[0].color;
    const double exponent = static_cast<double>(kInternalGamma) / static_cast<double>(gamma);
    auto curve = [&](int v) { return static_cast<float>(std::pow(static_cast<double>(v / 255.0f), exponent)); };
    EXPECT_EQ(c.a, 1.0f);
    EXPECT_EQ(c.r, curve(0x40)) << gamma;
    EXPECT_EQ(c.g, curve(0xC0)) << gamma;
    EXPECT_EQ(c.b, 1.0f) << gamma;
    EXPECT_NE(c.r, 0x40 / 255.0f) << gamma;
  }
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
