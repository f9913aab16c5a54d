#include "quant/median_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "quant/median_cut_kernels.h"
#include "quant_histogram_fixtures.h"

namespace gifapi {
namespace {

using testing::MakeHandHistogram;
using testing::WeightedColor;

std::vector<HistogramItem> ItemsWithKeys(const std::vector<uint32_t>& keys, const std::vector<float>& colorWeights = {}) {
  std::vector<HistogramItem> items(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    items[i].sortValue = keys[i];
    if (!colorWeights.empty()) items[i].colorWeight = colorWeights[i];
  }
  return items;
}

std::vector<uint32_t> Keys(const std::vector<HistogramItem>& items) {
  std::vector<uint32_t> keys;
  for (const HistogramItem& item : items) keys.push_back(item.sortValue);
  return keys;
}

TEST(MedianCutTest, SubsetSize) {
  EXPECT_EQ(SubsetSize(255), 49u);
  EXPECT_EQ(SubsetSize(1), 1u);
  EXPECT_EQ(SubsetSize(2), 2u);
  EXPECT_EQ(SubsetSize(3), 3u);
  EXPECT_EQ(SubsetSize(4), 3u);
}

TEST(MedianCutTest, AveragePixelsHandComputed) {
  struct Case {
    std::vector<WeightedColor> items;
    float minOpaque;
    FloatPixel expected;
  };
  const Case cases[] = {
      // grey weighs 1 x 1, the red-shifted item (1 + 0.25) x 2
      {{{{1, 0.5f, 0.5f, 0.5f}, 1}, {{1, 1, 0.5f, 0.5f}, 2}}, 1.0f,
       {1, static_cast<float>(3.0 / 3.5), 0.5f, 0.5f}},
      // weights 1 and 1.1875: mean opacity 1.59375 / 2.1875
      {{{{1, 0.5f, 0.5f, 0.5f}, 1}, {{0.5f, 0.25f, 0.25f, 0.25f}, 1}}, 1.0f,
       {static_cast<float>(1.59375 / 2.1875), static_cast<float>(0.796875 / 2.1875),
        static_cast<float>(0.796875 / 2.1875), static_cast<float>(0.796875 / 2.1875)}},
      // the same above minOpaque with an opaque item: made opaque
      {{{{1, 0.5f, 0.5f, 0.5f}, 1}, {{0.5f, 0.25f, 0.25f, 0.25f}, 1}}, 0.7f,
       {1, static_cast<float>(0.796875 / 2.1875), static_cast<float>(0.796875 / 2.1875),
        static_cast<float>(0.796875 / 2.1875)}},
      // no weight at all: divided by 1
      {{{{1, 0.5f, 0.5f, 0.5f}, 0}}, 1.0f, {0, 0, 0, 0}},
      {{}, 1.0f, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    HistogramPtr h = MakeHandHistogram(c.items);
    const FloatPixel p = AveragePixels(h->items.get(), h->size, c.minOpaque);
    EXPECT_EQ(p.a, c.expected.a);
    EXPECT_EQ(p.r, c.expected.r);
    EXPECT_EQ(p.g, c.expected.g);
    EXPECT_EQ(p.b, c.expected.b);
  }
}

TEST(MedianCutTest, BoxVarianceHalvesSmallDeviations) {
  const float e = 1.0f / 256;
  HistogramPtr h = MakeHandHistogram({
      {{1, 0.75f, 0.5f, 0.5f}, 2},          // r: 2 x 1/16
      {{1, 0.5f, 0.5f, 0.5f + e / 2}, 1},   // b: 2^-18, below 2^-16: halved
      {{1 - e, 0.5f, 0.5f, 0.5f}, 4},       // a: 2^-16, below 2^-14: halved
      {{1, 0.5f, 0.5f + e, 0.5f}, 1},       // g: exactly 2^-16: kept
  });
  MedianCutBox box;
  box.color = {1, 0.5f, 0.5f, 0.5f};
  box.itemCount = h->size;
  const FloatPixel v = BoxVariance(box, h->items.get());
  EXPECT_EQ(v.a, std::ldexp(1.0f, -17));
  EXPECT_EQ(v.r, 0.125f * 0.4375f);
  EXPECT_EQ(v.g, std::ldexp(1.0f, -16) * 0.5625f);
  EXPECT_EQ(v.b, std::ldexp(1.0f, -19) * 0.3125f);
}

TEST(MedianCutTest, SortKey) {
  struct Case {
    FloatPixel variance;
    FloatPixel color;
    uint32_t expected;
  };
  const Case cases[] = {
      // g, b, r, a: 0.75 -> 0xBFFF; 0.5 x 0.5 + 0.25 + 0.25 -> 0xBFFF
      {{0, 1, 3, 2}, {1, 0.25f, 0.75f, 0.5f}, 0xBFFFBFFFu},
      // equal variances keep r, g, b, a; the second term 1.125 x 65535 sets bit 16
      {{1, 1, 1, 1}, {1, 0, 0.75f, 0.5f}, 0x00011FFEu},
      // r, g, b, a
      {{0, 3, 2, 1}, {1, 1, 1, 1}, 0xFFFFBFFEu},
      // a first
      {{4, 3, 2, 1}, {0.5f, 0.25f, 0, 0}, (32767u << 16) | 8191u},
  };
  for (const Case& c : cases) {
    HistogramPtr h = MakeHandHistogram({{c.color, 1}});
    MedianCutBox box;
    box.variance = c.variance;
    box.itemCount = 1;
    EXPECT_EQ(PrepareSort(box, h->items.get()), 0.0);
    EXPECT_EQ(h->items[0].sortValue, c.expected) << std::hex << h->items[0].sortValue;
  }
}

TEST(MedianCutTest, PartitionPivotChoice) {
  struct Case {
    uint32_t len;
    uint32_t a, b, c;  // keys at 8, len / 2, len - 1 (len >= 32) or at len / 2 and 0
    uint32_t pivot;
  };
  const Case cases[] = {
      {40, 10, 20, 30, 20}, {40, 10, 30, 20, 20}, {40, 20, 30, 10, 20},
      {40, 30, 20, 10, 20}, {40, 20, 10, 30, 20}, {40, 30, 10, 20, 20},
      {20, 10, 20, 30, 20},  // 8 <= len < 32: the middle item
      {7, 10, 20, 30, 30},   // len < 8: item 0
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> keys(c.len);
    for (uint32_t i = 0; i < c.len; ++i) keys[i] = 100 + i * 7 % c.len;  // distinct, above 30
    if (c.len >= 32) {
      keys[8] = c.a;
      keys[c.len / 2] = c.b;
      keys[c.len - 1] = c.c;
    } else {
      keys[c.len / 2] = c.b;
      keys[0] = c.c;
      if (c.len >= 8) keys[0] = 5;
    }
    std::vector<HistogramItem> items = ItemsWithKeys(keys);
    const uint32_t l = PartitionBySortValue(items.data(), c.len);
    EXPECT_EQ(items[l].sortValue, c.pivot) << c.len << " " << c.a << c.b << c.c;
    for (uint32_t i = 0; i < c.len; ++i) {
      if (i < l) {
        EXPECT_GE(items[i].sortValue, c.pivot);
      } else if (i > l) {
        EXPECT_LE(items[i].sortValue, c.pivot);
      }
    }
  }
  // The exact arrangement of the swaps.
  std::vector<HistogramItem> items = ItemsWithKeys({3, 1, 4, 1, 5});
  EXPECT_EQ(PartitionBySortValue(items.data(), 5), 2u);
  EXPECT_EQ(Keys(items), (std::vector<uint32_t>{4, 5, 3, 1, 1}));
}

TEST(MedianCutTest, BlockPartitionMatchesPlainLoop) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 400; ++trial) {
    const uint32_t len = trial < 200 ? 1 + trial : 1 + rng() % 5000;
    const uint32_t range = trial % 4 == 0 ? 3 : (trial % 4 == 1 ? 50 : 1u << 30);
    std::vector<uint32_t> keys(len);
    for (uint32_t& k : keys) k = rng() % range;
    if (trial % 7 == 0) std::sort(keys.begin(), keys.end());
    std::vector<HistogramItem> a = ItemsWithKeys(keys);
    for (uint32_t i = 0; i < len; ++i) a[i].colorWeight = static_cast<float>(i);  // identity
    std::vector<HistogramItem> b = a;
    ASSERT_EQ(PartitionBySortValue(a.data(), len), PartitionBySortValueScalar(b.data(), len)) << len;
    for (uint32_t i = 0; i < len; ++i) ASSERT_EQ(a[i].colorWeight, b[i].colorWeight) << len << " at " << i;
  }
}

TEST(MedianCutTest, PartialSortRangeMatchesFullSort) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    const uint32_t len = 1 + rng() % 300;
    std::vector<uint32_t> keys(len);
    for (uint32_t& k : keys) k = rng() % (trial % 2 ? 16 : 100000);  // many equal keys half the time
    const uint32_t sortLen = 1 + rng() % 2;
    const uint32_t start = rng() % len;
    std::vector<HistogramItem> items = ItemsWithKeys(keys);
    PartialSortRange(items.data(), len, start, std::min(sortLen, len - start));
    std::sort(keys.begin(), keys.end(), std::greater<>());
    for (uint32_t i = start; i < std::min(start + sortLen, len); ++i) ASSERT_EQ(items[i].sortValue, keys[i]);
  }
}

TEST(MedianCutTest, SplitAtHalfWeightWalk) {
  struct Case {
    std::vector<uint32_t> keys;
    std::vector<float> colorWeights;
    double halfWeight;
    int32_t foundKey;  // -1: none
    double lowerWeight;
  };
  const Case cases[] = {
      // decreasing keys 9, 7, 5, 3, 1 weigh 2, 4, 1, 5, 3: the half (7.5) is passed at key 3
      {{5, 9, 1, 7, 3}, {1, 2, 3, 4, 5}, 7.5, 3, 12},
      // the pivot of the outer level is the answer of the nested one
      {{5, 9, 7}, {6, 1, 1}, 4, 5, 8},
      {{5, 9, 7}, {0, 0, 0}, 0, -1, 0},
  };
  for (const Case& c : cases) {
    std::vector<HistogramItem> items = ItemsWithKeys(c.keys, c.colorWeights);
    double lower = 0;
    const HistogramItem* found = SplitAtHalfWeight(items.data(), static_cast<uint32_t>(items.size()), lower, c.halfWeight);
    if (c.foundKey < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->sortValue, static_cast<uint32_t>(c.foundKey));
      EXPECT_EQ(lower, c.lowerWeight);
    }
  }
}

TEST(MedianCutTest, BestSplittableBoxTies) {
  struct Case {
    std::vector<std::tuple<float, double, uint32_t>> boxes;  // largest variance, weightSum, itemCount
    int32_t expected;
  };
  const Case cases[] = {
      {{{1, 2, 5}, {2, 1, 5}, {0.5f, 4, 5}}, 0},  // equal scores: the first stays
      {{{1, 2, 1}, {0.5f, 2, 2}}, 1},             // one item: not splittable
      {{{0, 2, 5}, {1, 0, 5}}, -1},               // a score of 0 never wins
      {{{1, 1, 2}, {1, 1.5, 2}}, 1},
      {{}, -1},
  };
  for (const Case& c : cases) {
    std::vector<MedianCutBox> boxes;
    int channel = 0;
    for (auto [v, w, n] : c.boxes) {
      MedianCutBox box;
      float* lanes[] = {&box.variance.a, &box.variance.r, &box.variance.g, &box.variance.b};
      *lanes[channel++ % 4] = v;  // the largest channel may be any of them
      box.weightSum = w;
      box.itemCount = n;
      boxes.push_back(box);
    }
    EXPECT_EQ(BestSplittableBox(boxes.data(), static_cast<uint32_t>(boxes.size())), c.expected);
  }
}

struct CutCase {
  uint32_t distinct;
  uint32_t maxColors;
  uint32_t entries;
  uint32_t subsetColors;  // 0: none
};

TEST(MedianCutTest, BoxCountsAndSubset) {
  const CutCase cases[] = {
      {5, 255, 5, 0},     {49, 255, 49, 0},  // ends before the 49th box is seen by the loop
      {50, 255, 50, 49},  {300, 255, 255, 49}, {10, 1, 1, 0}, {10, 2, 2, 0},
      {10, 3, 3, 0},      {10, 4, 4, 3},     {2, 255, 2, 0},
  };
  for (const CutCase& c : cases) {
    HistogramPtr h = testing::GridHistogram(c.distinct);
    ColormapPtr map = MedianCut(*h, c.maxColors, 0, 1.0f);
    ASSERT_EQ(map->colors, c.entries) << c.distinct << "/" << c.maxColors;
    EXPECT_EQ(map->subset ? map->subset->colors : 0u, c.subsetColors) << c.distinct << "/" << c.maxColors;
    float popularity = 0, total = 0;
    for (uint32_t i = 0; i < map->colors; ++i) popularity += map->palette[i].popularity;
    for (uint32_t i = 0; i < h->size; ++i) total += h->items[i].perceptualWeight;
    EXPECT_EQ(popularity, total);
    if (c.distinct <= c.maxColors) {
      // one colour per box, exactly; AdjustHistogramWeights then changes nothing
      std::set<std::tuple<float, float, float, float>> want, got;
      for (uint32_t i = 0; i < h->size; ++i) {
        const HistogramItem& item = h->items[i];
        want.insert({item.color.a, item.color.r, item.color.g, item.color.b});
        EXPECT_EQ(item.adjustedWeight, item.perceptualWeight);
      }
      for (uint32_t i = 0; i < map->colors; ++i) {
        const FloatPixel& p = map->palette[i].color;
        got.insert({p.a, p.r, p.g, p.b});
      }
      EXPECT_EQ(got, want);
    }
  }
}

TEST(MedianCutTest, EmptyAndSingleBox) {
  HistogramPtr empty = MakeHandHistogram({});
  ColormapPtr map = MedianCut(*empty, 255, 0, 1.0f);
  ASSERT_EQ(map->colors, 1u);
  EXPECT_EQ(map->palette[0].color.a, 0.0f);
  EXPECT_EQ(map->palette[0].color.r, 0.0f);
  EXPECT_EQ(map->palette[0].popularity, 0.0f);
  EXPECT_EQ(map->subset, nullptr);

  // One box for black and white: both weigh 1.75, the mean is mid-grey at
  // distance 0.75 from each, so each weight grows by sqrt(1.375).
  HistogramPtr h = MakeHandHistogram({{{1, 0, 0, 0}, 1}, {{1, 1, 1, 1}, 1}});
  map = MedianCut(*h, 1, 0, 1.0f);
  ASSERT_EQ(map->colors, 1u);
  EXPECT_EQ(map->palette[0].color.r, 0.5f);
  EXPECT_EQ(map->palette[0].popularity, 2.0f);
  EXPECT_EQ(h->items[0].adjustedWeight, static_cast<float>(std::sqrt(1.375)));
  EXPECT_EQ(h->items[1].adjustedWeight, static_cast<float>(std::sqrt(1.375)));
}

#if GIFAPI_HAVE_SSE2
TEST(MedianCutKernelsTest, Sse2MatchesScalar) {
  const MedianCutKernels& plain = ScalarMedianCutKernels();
  const MedianCutKernels& fast = Sse2MedianCutKernels();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 200; ++trial) {
    const uint32_t count = trial < 10 ? trial : 1 + rng() % 700;
    const FloatPixel centre{rng() % 2 ? 1.0f : unit(rng), unit(rng), unit(rng), unit(rng)};
    std::vector<HistogramItem> a(count);
    for (HistogramItem& item : a) {
      // Some items within a hair of the centre, to cross the halving thresholds.
      const float spread = rng() % 3 ? 1.0f : 1.0f / 128;
      item.color = {rng() % 4 ? 1.0f : unit(rng), centre.r + (unit(rng) - 0.5f) * spread,
                    centre.g + (unit(rng) - 0.5f) * spread, centre.b + (unit(rng) - 0.5f) * spread};
      item.adjustedWeight = rng() % 10 == 0 ? 0.0f : unit(rng) * 1000;
    }
    std::vector<HistogramItem> b = a;
    for (float minOpaque : {1.0f, 0.5f}) {
      const FloatPixel x = plain.averagePixels(a.data(), count, minOpaque);
      const FloatPixel y = fast.averagePixels(a.data(), count, minOpaque);
      ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << trial;
    }
    double s[4], t[4];
    plain.varianceSums(a.data(), count, centre, s);
    fast.varianceSums(a.data(), count, centre, t);
    ASSERT_EQ(std::memcmp(s, t, sizeof s), 0) << trial;
    ASSERT_EQ(plain.colorWeights(a.data(), count, centre), fast.colorWeights(b.data(), count, centre)) << trial;
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(a[i].colorWeight, b[i].colorWeight);
  }
}
#endif

}  // namespace
}  // namespace gifapi
