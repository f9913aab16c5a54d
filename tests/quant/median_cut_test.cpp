#include "quant/median_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "common/kernel_forms.h"
#include "common/thread_pool.h"
#include "quant/median_cut_kernels.h"
#include "quant/quant_dispatch.h"
#include "quant_histogram_fixtures.h"

namespace gifapi {
namespace {

using testing::MakeHandHistogram;
using testing::WeightedColor;

constexpr FloatPixel kBlack{1, 0, 0, 0};

// Red items with the given keys. Red is 1 from black, so with black as the
// median an item's colour weight is sqrt(1 + adjustedWeight) - 1: the given
// whole colour weights w come out exactly from adjustedWeight (w + 1)^2 - 1.
std::vector<GridHistogramItem> ItemsWithKeys(const std::vector<uint32_t>& keys,
                                             const std::vector<float>& colorWeights = {}) {
  std::vector<GridHistogramItem> items(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    items[i].rgb = 0xFF0000;
    items[i].sortValue = keys[i];
    const float w = colorWeights.empty() ? 0.0f : colorWeights[i];
    items[i].adjustedWeight = (w + 1) * (w + 1) - 1;
  }
  return items;
}

// Equal keys take the quickselect one level down per item over half of the
// run, in quadratic time; that time, not the depth, bounds this size.
constexpr uint32_t kEqualKeyItems = 10000;

std::vector<uint32_t> Keys(const std::vector<GridHistogramItem>& items) {
  std::vector<uint32_t> keys;
  for (const GridHistogramItem& item : items) keys.push_back(item.sortValue);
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
    FloatPixel expected;
  };
  // Mid-grey 128 leans 0.5 / 255 from 0.5 in each channel.
  const double grey = 2 * (1 + 3 * (0.5 / 255) * (0.5 / 255)), mid = 128.0f / 255;
  const Case cases[] = {
      // black and red each lean 0.75 from mid-grey: 1.75 x 1 and 1.75 x 2
      {{{0x000000, 1}, {0xFF0000, 2}}, {1, static_cast<float>(3.5 / 5.25), 0, 0}},
      {{{0x000000, 1}, {0xFFFFFF, 1}}, {1, 0.5f, 0.5f, 0.5f}},
      {{{0x808080, 2}, {0x0000FF, 1}},
       {1, static_cast<float>(mid * grey / (grey + 1.75)), static_cast<float>(mid * grey / (grey + 1.75)),
        static_cast<float>((mid * grey + 1.75) / (grey + 1.75))}},
      // no weight at all: divided by 1, and no longer opaque
      {{{0x808080, 0}}, {0, 0, 0, 0}},
      {{}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    GridHistogramPtr h = MakeHandHistogram(c.items);
    const FloatPixel p = AveragePixels(h->items.get(), h->size, 1.0f);
    EXPECT_EQ(p.a, c.expected.a);
    EXPECT_EQ(p.r, c.expected.r);
    EXPECT_EQ(p.g, c.expected.g);
    EXPECT_EQ(p.b, c.expected.b);
  }
}

TEST(MedianCutTest, BoxVarianceHalvesSmallDeviations) {
  const float e = 1.0f / 256;
  const float mid = 128.0f / 255, above = 129.0f / 255;
  GridHistogramPtr h = MakeHandHistogram({
      {0xFF8080, 2},  // r: 2 x (1 - mid)^2
      {0x808080, 1},
      {0x808180, 1},  // g: one grid step, just above 2^-16: kept
      {0x808080, 4},
  });
  MedianCutBox box;
  // a: 2^-16, below 2^-14: halved; b: 2^-18, below 2^-16: halved
  box.color = {1 - e, mid, mid, mid + e / 2};
  box.itemCount = h->size;
  const FloatPixel v = BoxVariance(box, h->items.get());
  const double dr = 1.0 - mid, dg = static_cast<double>(mid) - above;
  ASSERT_GT(dg * dg, 1.0 / 65536);
  EXPECT_EQ(v.a, std::ldexp(1.0f, -16));  // 8 x 2^-17 x 0.25
  EXPECT_EQ(v.r, static_cast<float>(2 * (dr * dr) * 0.4375));
  EXPECT_EQ(v.g, static_cast<float>(dg * dg * 0.5625));
  EXPECT_EQ(v.b, static_cast<float>(std::ldexp(1.0, -16) * 0.3125));  // 8 x 2^-19
}

TEST(MedianCutTest, SortKey) {
  struct Case {
    FloatPixel variance;
    uint32_t rgb;
    uint32_t expected;
  };
  const Case cases[] = {
      // g, b, r, a: 1 -> 0xFFFF; (0 x 0.5 + 0) + 1 x 0.25 -> 0x3FFF
      {{0, 1, 3, 2}, 0x00FF00, 0xFFFF3FFFu},
      // equal variances keep r, g, b, a; the second term 1.75 x 65535 sets bit 16
      {{1, 1, 1, 1}, 0x00FFFF, 0x0001BFFEu},
      // r, g, b, a
      {{0, 3, 2, 1}, 0xFFFFFF, 0xFFFFBFFEu},
      // a first: (1 x 0.5 + 0) + 0 -> 0x7FFF
      {{4, 3, 2, 1}, 0xFF0000, 0xFFFF7FFFu},
  };
  for (const Case& c : cases) {
    GridHistogramPtr h = MakeHandHistogram({{c.rgb, 1}});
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
      {40, 10, 20, 30, 20}, {40, 10, 30, 20, 20}, {40, 20, 30, 10, 20}, {40, 30, 20, 10, 20},
      {40, 20, 10, 30, 20}, {40, 30, 10, 20, 20}, {20, 10, 20, 30, 20},  // 8 <= len < 32: the middle item
      {7, 10, 20, 30, 30},                                               // len < 8: item 0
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
    std::vector<GridHistogramItem> items = ItemsWithKeys(keys);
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
  std::vector<GridHistogramItem> items = ItemsWithKeys({3, 1, 4, 1, 5});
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
    std::vector<GridHistogramItem> a = ItemsWithKeys(keys);
    for (uint32_t i = 0; i < len; ++i) a[i].perceptualWeight = static_cast<float>(i);  // identity
    std::vector<GridHistogramItem> b = a;
    ASSERT_EQ(PartitionBySortValue(a.data(), len), PartitionBySortValueScalar(b.data(), len)) << len;
    for (uint32_t i = 0; i < len; ++i) ASSERT_EQ(a[i].perceptualWeight, b[i].perceptualWeight) << len << " at " << i;
  }
}

// The shared-out partition leaves every item where the plain loop does:
// short runs inside one range, runs across many ranges with the crossing
// in any of them, few distinct keys, sorted runs, and no swaps at all.
TEST(MedianCutTest, PartitionOnPoolMatchesPlainLoop) {
  ThreadPool pools[] = {ThreadPool(2), ThreadPool(3), ThreadPool(8)};
  std::mt19937 rng(17);
  const struct {
    uint32_t len;
    uint32_t range;  // keys below this
    int order;       // 0 as drawn, 1 increasing, -1 decreasing
  } cases[] = {{1, 9, 0},
               {2, 9, 0},
               {7, 3, 0},
               {40, 1u << 30, 0},
               {16384, 3, 0},
               {16385, 50, 0},
               {16386, 1u << 30, 0},
               {70001, 2, 0},
               {70001, 50, 0},
               {99999, 1u << 30, 0},
               {99999, 1u << 30, 1},
               {99999, 1u << 30, -1},
               {250000, 7, 0},
               {250000, 1u << 30, 0}};
  for (const auto& c : cases) {
    for (int trial = 0; trial < 3; ++trial) {
      std::vector<uint32_t> keys(c.len);
      for (uint32_t& k : keys) k = rng() % c.range;
      if (c.order > 0) std::sort(keys.begin(), keys.end());
      if (c.order < 0) std::sort(keys.begin(), keys.end(), std::greater<>());
      std::vector<GridHistogramItem> plain = ItemsWithKeys(keys);
      for (uint32_t i = 0; i < c.len; ++i) plain[i].perceptualWeight = static_cast<float>(i);  // identity
      std::vector<GridHistogramItem> shared = plain;
      const uint32_t l = PartitionBySortValueScalar(plain.data(), c.len);
      ThreadPool& pool = pools[trial];
      ASSERT_EQ(PartitionBySortValueOnPool(shared.data(), c.len, &pool), l) << c.len << " " << c.range;
      ASSERT_EQ(std::memcmp(shared.data(), plain.data(), c.len * sizeof(GridHistogramItem)), 0)
          << c.len << " " << c.range << " " << pool.Threads() << " threads";
    }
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
    std::vector<GridHistogramItem> items = ItemsWithKeys(keys);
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
    std::vector<GridHistogramItem> items = ItemsWithKeys(c.keys, c.colorWeights);
    double lower = 0;
    const GridHistogramItem* found =
        SplitAtHalfWeight(items.data(), static_cast<uint32_t>(items.size()), lower, c.halfWeight, kBlack);
    if (c.foundKey < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->sortValue, static_cast<uint32_t>(c.foundKey));
      EXPECT_EQ(lower, c.lowerWeight);
    }
  }
}

// The recursive forms the loops replaced, kept as the reference for their
// order of partitions and visits.
void RecursivePartialSortRange(GridHistogramItem* base, uint32_t len, int64_t sortStart, uint32_t sortLen) {
  for (;;) {
    const uint32_t l = PartitionBySortValueScalar(base, len);
    const uint32_t r = l + 1;
    const int64_t sortEnd = sortStart + sortLen;
    if (sortEnd != 0 && int64_t{l} >= sortStart && l > 0) RecursivePartialSortRange(base, l, sortStart, sortLen);
    if (!(len > r && int64_t{r} < sortEnd && int64_t{len} > sortStart)) return;
    base += r;
    len -= r;
    sortStart -= r;
  }
}

// The median the walks below weigh the items' colours from.
constexpr FloatPixel kMedian{1, 0.4f, 0.5f, 0.6f};
float WeightOf(const GridHistogramItem& item) { return ColorWeight(kMedian, ColorOf(item), item.adjustedWeight); }

GridHistogramItem* RecursiveSplitAtHalfWeight(GridHistogramItem* base, uint32_t len, double& lowerWeight,
                                              double halfWeight, bool nested = false) {
  for (;;) {
    const uint32_t l = PartitionBySortValueScalar(base, len);
    const uint32_t r = l + 1;
    double running = lowerWeight;
    bool below = true;
    for (uint32_t i = 0; i <= l && below; ++i) {
      running += WeightOf(base[i]);
      below = running < halfWeight;
    }
    if (below) {
      lowerWeight = running;
    } else if (l > 0) {
      if (GridHistogramItem* found = RecursiveSplitAtHalfWeight(base, l, lowerWeight, halfWeight, true)) return found;
    } else {
      lowerWeight += WeightOf(base[0]);
      if (lowerWeight > halfWeight) return base;
    }
    if (len > r) {
      base += r;
      len -= r;
      continue;
    }
    if (!nested) return nullptr;
    lowerWeight += WeightOf(base[len]);
    return lowerWeight > halfWeight ? base + len : nullptr;
  }
}

// Keys of the shapes that matter for quickselect depth and order: random,
// few distinct values, runs of equal keys, sorted either way.
std::vector<uint32_t> PatternKeys(int pattern, uint32_t len, std::mt19937& rng) {
  std::vector<uint32_t> keys(len);
  for (uint32_t i = 0; i < len; ++i) {
    switch (pattern) {
      case 0:
        keys[i] = rng();
        break;
      case 1:
        keys[i] = rng() % 16;
        break;
      case 2:
        keys[i] = 0x7FFF1234u;
        break;
      case 3:
        keys[i] = rng() % 2 ? 5 : 9;
        break;
      case 4:
        keys[i] = 1000 + i / (1 + len / 5);
        break;  // five groups, shuffled below
      case 5:
        keys[i] = rng() % 64 == 0 ? rng() : 77;
        break;  // equal but for a few
      case 6:
        keys[i] = i / 3;
        break;  // ascending runs
      default:
        keys[i] = len - i / 2;
        break;  // descending runs
    }
  }
  if (pattern == 4) std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

constexpr int kKeyPatterns = 8;

// Items of any colour and weight (some weigh nothing), tagged by their first
// position (perceptualWeight, which the split does not read) so orders
// compare item by item.
std::vector<GridHistogramItem> TaggedItems(const std::vector<uint32_t>& keys, std::mt19937& rng) {
  std::vector<GridHistogramItem> items = ItemsWithKeys(keys);
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].perceptualWeight = static_cast<float>(i);
    items[i].rgb = rng() & 0xFFFFFF;
    items[i].adjustedWeight = rng() % 8 == 0 ? 0.0f : static_cast<float>(rng() % 100000) / 997.0f;
  }
  return items;
}

void ExpectSameOrder(const std::vector<GridHistogramItem>& a, const std::vector<GridHistogramItem>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].perceptualWeight, b[i].perceptualWeight) << "at " << i;
    ASSERT_EQ(a[i].sortValue, b[i].sortValue) << "at " << i;
  }
}

// Calls test(len, pattern, items, rng) for every key pattern at sizes 1..80,
// around powers of two and random sizes up to 2000.
template <typename Test>
void ForEachQuickselectInput(uint32_t seed, Test test) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> sizes;
  for (uint32_t n = 1; n <= 80; ++n) sizes.push_back(n);
  for (uint32_t n : {127u, 128u, 129u, 255u, 256u, 257u, 1000u, 1999u, 2000u}) sizes.push_back(n);
  for (int i = 0; i < 8; ++i) sizes.push_back(81 + rng() % 1920);
  for (uint32_t len : sizes) {
    for (int pattern = 0; pattern < kKeyPatterns; ++pattern) {
      const std::vector<GridHistogramItem> items = TaggedItems(PatternKeys(pattern, len, rng), rng);
      SCOPED_TRACE(::testing::Message() << "len " << len << " pattern " << pattern);
      test(len, items, rng);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(MedianCutTest, PartialSortRangeMatchesRecursiveForm) {
  ForEachQuickselectInput(17, [](uint32_t len, const std::vector<GridHistogramItem>& items, std::mt19937& rng) {
    // The median window as the split uses it, and random windows of any length.
    const uint32_t m = (len - 1) / 2;
    const uint32_t start = rng() % len;
    const struct {
      int64_t start;
      uint32_t len;
    } windows[] = {
        {m, len % 2 ? 1u : 2u}, {start, static_cast<uint32_t>(1 + rng() % (len - start))}, {0, len}, {len - 1, 1}};
    for (const auto& w : windows) {
      std::vector<GridHistogramItem> a = items, b = items;
      PartialSortRange(a.data(), len, w.start, w.len);
      RecursivePartialSortRange(b.data(), len, w.start, w.len);
      SCOPED_TRACE(::testing::Message() << "window " << w.start << "+" << w.len);
      ASSERT_NO_FATAL_FAILURE(ExpectSameOrder(a, b));
    }
  });
}

TEST(MedianCutTest, SplitAtHalfWeightMatchesRecursiveForm) {
  ForEachQuickselectInput(19, [](uint32_t len, const std::vector<GridHistogramItem>& items, std::mt19937&) {
    double total = 0;
    for (const GridHistogramItem& item : items) total += WeightOf(item);
    // Half of the total as the split uses it, a start already past part of
    // it, nothing to pass, and a half never reached.
    const struct {
      double lower, half;
    } walks[] = {{0, total * 0.5}, {total * 0.25, total * 0.5}, {0, 0}, {0, total * 2}};
    for (const auto& w : walks) {
      std::vector<GridHistogramItem> a = items, b = items;
      double lowerA = w.lower, lowerB = w.lower;
      const GridHistogramItem* foundA = SplitAtHalfWeight(a.data(), len, lowerA, w.half, kMedian);
      const GridHistogramItem* foundB = RecursiveSplitAtHalfWeight(b.data(), len, lowerB, w.half);
      SCOPED_TRACE(::testing::Message() << "half " << w.half);
      ASSERT_NO_FATAL_FAILURE(ExpectSameOrder(a, b));
      ASSERT_EQ(foundA ? foundA - a.data() : -1, foundB ? foundB - b.data() : -1);
      ASSERT_EQ(lowerA, lowerB);
    }
  });
}

// One shared key puts every pivot at the end of its run.
TEST(MedianCutTest, EqualKeysDoNotDeepenTheStack) {
  const uint32_t len = kEqualKeyItems;
  std::vector<GridHistogramItem> items =
      ItemsWithKeys(std::vector<uint32_t>(len, 0xABCD0123u), std::vector<float>(len, 1.0f));
  for (uint32_t i = 0; i < len; ++i) items[i].perceptualWeight = static_cast<float>(i);
  PartialSortRange(items.data(), len, (len - 1) / 2, 2);
  double lower = 0;
  const GridHistogramItem* found = SplitAtHalfWeight(items.data(), len, lower, len * 0.5, kBlack);
  // Visits run in position order: the answer is the first item past the half.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found - items.data(), len / 2);
  EXPECT_EQ(lower, len / 2 + 1);
  std::vector<bool> seen(len);
  for (const GridHistogramItem& item : items) seen[static_cast<uint32_t>(item.perceptualWeight)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), len);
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
      {5, 255, 5, 0},    {49, 255, 49, 0},  // ends before the 49th box is seen by the loop
      {50, 255, 50, 49}, {300, 255, 255, 49}, {10, 1, 1, 0},  {10, 2, 2, 0},
      {10, 3, 3, 0},     {10, 4, 4, 3},       {2, 255, 2, 0},
  };
  for (const CutCase& c : cases) {
    GridHistogramPtr h = testing::ScatteredHistogram(c.distinct);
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
        const GridHistogramItem& item = h->items[i];
        const FloatPixel color = ColorOf(item);
        want.insert({color.a, color.r, color.g, color.b});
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
  GridHistogramPtr empty = MakeHandHistogram({});
  ColormapPtr map = MedianCut(*empty, 255, 0, 1.0f);
  ASSERT_EQ(map->colors, 1u);
  EXPECT_EQ(map->palette[0].color.a, 0.0f);
  EXPECT_EQ(map->palette[0].color.r, 0.0f);
  EXPECT_EQ(map->palette[0].popularity, 0.0f);
  EXPECT_EQ(map->subset, nullptr);

  // One box for black and white: both weigh 1.75, the mean is mid-grey at
  // distance 0.75 from each, so each weight grows by sqrt(1.375).
  GridHistogramPtr h = MakeHandHistogram({{0x000000, 1}, {0xFFFFFF, 1}});
  map = MedianCut(*h, 1, 0, 1.0f);
  ASSERT_EQ(map->colors, 1u);
  EXPECT_EQ(map->palette[0].color.r, 0.5f);
  EXPECT_EQ(map->palette[0].popularity, 2.0f);
  EXPECT_EQ(h->items[0].adjustedWeight, static_cast<float>(std::sqrt(1.375)));
  EXPECT_EQ(h->items[1].adjustedWeight, static_cast<float>(std::sqrt(1.375)));
}

// Cuts on a pool give the single thread's palette, subset, item order and
// weights, also on a list of more than 2^20 colours as long videos and photo
// sets have; a second cut starts from what the first left, as trials do.
TEST(MedianCutTest, SameForEveryThreadCount) {
  for (uint32_t distinct : {200000u, 1100000u}) {
    struct Outcome {
      std::vector<ColormapPtr> maps;
      GridHistogramPtr histogram;
    };
    auto run = [&](int32_t threads) {
      std::unique_ptr<ThreadPool> pool = threads > 1 ? std::make_unique<ThreadPool>(threads) : nullptr;
      Outcome o{{}, testing::ScatteredHistogram(distinct)};
      for (int cut = 0; cut < 2; ++cut) o.maps.push_back(MedianCut(*o.histogram, 255, 0, 1.0f, pool.get()));
      return o;
    };
    const Outcome one = run(1);
    for (int32_t threads : {2, 8}) {
      SCOPED_TRACE(::testing::Message() << distinct << " colours, " << threads << " threads");
      const Outcome many = run(threads);
      for (size_t cut = 0; cut < one.maps.size(); ++cut) {
        const ColormapPtr& a = one.maps[cut];
        const ColormapPtr& b = many.maps[cut];
        ASSERT_EQ(b->colors, a->colors);
        EXPECT_EQ(std::memcmp(b->palette.get(), a->palette.get(), a->colors * sizeof(ColormapItem)), 0);
        ASSERT_TRUE(a->subset && b->subset);
        ASSERT_EQ(b->subset->colors, a->subset->colors);
        EXPECT_EQ(
            std::memcmp(b->subset->palette.get(), a->subset->palette.get(), a->subset->colors * sizeof(ColormapItem)),
            0);
      }
      EXPECT_EQ(
          std::memcmp(many.histogram->items.get(), one.histogram->items.get(), distinct * sizeof(GridHistogramItem)),
          0);
    }
  }
}

class MedianCutForms : public ::testing::TestWithParam<KernelForm> {};

// Each form gives what the plain kernels give, and its colour weights are
// ColorWeight's.
TEST_P(MedianCutForms, MatchScalar) {
  const MedianCutKernels* form = QuantKernelsOf(GetParam()).medianCut;
  GIFAPI_SKIP_UNLESS_RUNNABLE(GetParam(), form);
  const MedianCutKernels& plain = ScalarMedianCutKernels();
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 400; ++trial) {
    const uint32_t count = trial < 10 ? trial : 1 + rng() % 700;
    // Centres near a grid colour, so that some distances and deviations
    // cross the halving thresholds; some translucent.
    const uint32_t near = rng() & 0xFFFFFF;
    const FloatPixel centre{rng() % 4 ? 1.0f : 1.0f - unit(rng) / 64, kGridChannel.v[near >> 16],
                            kGridChannel.v[(near >> 8) & 0xFF],
                            kGridChannel.v[near & 0xFF] + (rng() % 2 ? 0.0f : 1.0f / 1024)};
    std::vector<GridHistogramItem> items(count);
    for (GridHistogramItem& item : items) {
      item.rgb = rng() % 3 ? rng() & 0xFFFFFF : near ^ (rng() & 0x010101);
      item.adjustedWeight = rng() % 10 == 0 ? 0.0f : unit(rng) * 1000;
    }
    for (float minOpaque : {1.0f, 0.5f}) {
      const FloatPixel x = plain.averagePixels(items.data(), count, minOpaque);
      const FloatPixel y = form->averagePixels(items.data(), count, minOpaque);
      ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << trial;
    }
    double s[4], t[4];
    plain.varianceSums(items.data(), count, centre, s);
    form->varianceSums(items.data(), count, centre, t);
    ASSERT_EQ(std::memcmp(s, t, sizeof s), 0) << trial;
    std::vector<float> want(count), got(count);
    plain.colorWeights(items.data(), count, centre, want.data());
    form->colorWeights(items.data(), count, centre, got.data());
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(got[i], want[i]) << trial;
      ASSERT_EQ(ColorWeight(centre, ColorOf(items[i]), items[i].adjustedWeight), want[i]) << trial;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, MedianCutForms, ::testing::Values(KernelForm::kSse2, KernelForm::kAvx2),
                         test::KernelFormParamName);

}  // namespace
}  // namespace gifapi
