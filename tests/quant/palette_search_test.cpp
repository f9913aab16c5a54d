#include "quant/palette_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "common/thread_pool.h"
#include "quant/build_palette.h"
#include "quant_histogram_fixtures.h"

namespace gifapi {
namespace {

using testing::MakeHandHistogram;
using testing::ScatteredHistogram;

using ColorKey = std::tuple<float, float, float, float>;

ColorKey Key(const FloatPixel& p) { return {p.a, p.r, p.g, p.b}; }

struct SearchCase {
  uint32_t distinct;
  int trials;
  int accepted;
  int refinementPasses;
};

// With every colour its own entry each trial has error 0: all 49 are accepted
// below 255 colours; at exactly 255 the first stays best and eight rejections
// use up the budget. An empty histogram's error is NaN: 1 + 8 trials, and the
// refinement never converges.
TEST(PaletteSearchTest, TrialBudgetAndRefinement) {
  const SearchCase cases[] = {
      {1, 49, 49, 2}, {3, 49, 49, 2}, {254, 49, 49, 2}, {255, 9, 1, 2}, {0, 9, 1, 31},
  };
  for (const SearchCase& c : cases) {
    GridHistogramPtr h = ScatteredHistogram(c.distinct);
    PaletteSearchStats stats;
    ColormapPtr map = FindBestPalette(*h, 0, 1.0f, &stats);
    EXPECT_EQ(stats.trials, c.trials) << c.distinct;
    EXPECT_EQ(stats.accepted, c.accepted) << c.distinct;
    // Each trial's callback adds the perceptual weight once (distance 0).
    for (uint32_t i = 0; i < h->size; ++i) {
      EXPECT_EQ(h->items[i].adjustedWeight, h->items[i].perceptualWeight * (c.trials + 1));
    }
    EXPECT_EQ(RefinePalette(*h, *map), c.refinementPasses) << c.distinct;
    SortPalette(*map);

    if (c.distinct == 0) {
      ASSERT_EQ(map->colors, 1u);
      EXPECT_EQ(Key(map->palette[0].color), ColorKey(0, 0, 0, 0));
      EXPECT_EQ(map->palette[0].popularity, 0.0f);
      continue;
    }
    // Exactly the histogram's colours, each with its own weight.
    ASSERT_EQ(map->colors, c.distinct);
    std::map<ColorKey, float> want;
    for (uint32_t i = 0; i < h->size; ++i) want[Key(ColorOf(h->items[i]))] = h->items[i].perceptualWeight;
    for (uint32_t i = 0; i < map->colors; ++i) {
      auto it = want.find(Key(map->palette[i].color));
      ASSERT_NE(it, want.end());
      EXPECT_EQ(map->palette[i].popularity, it->second);
      want.erase(it);
      if (i > 0) {
        EXPECT_LE(map->palette[i - 1].popularity, map->palette[i].popularity);
      }
    }
  }
}

TEST(PaletteSearchTest, OneColourCentroid) {
  GridHistogramPtr h = MakeHandHistogram({{0x336699, 3.5f}});  // 0.2, 0.4, 0.6
  ColormapPtr map = FindBestPalette(*h, 0, 1.0f);
  RefinePalette(*h, *map);
  ASSERT_EQ(map->colors, 1u);
  EXPECT_EQ(Key(map->palette[0].color), ColorKey(1, 0.2f, 0.4f, 0.6f));
  EXPECT_EQ(map->palette[0].popularity, 3.5f);
}

TEST(PaletteSearchTest, VoronoiMatchesAgainstStartingPalette) {
  // Entry 1 (black) wins both colours: red is 1 from it and 2 from white.
  // Entry 0 wins none, keeps its colour and gets popularity 0. The error is
  // measured before the entries move.
  GridHistogramPtr h = MakeHandHistogram({{0xFF0000, 1}, {0x000000, 3}});
  ColormapPtr map = NewColormap(2);
  map->palette[0].color = {1, 1, 1, 1};
  map->palette[1].color = {1, 0, 0, 0};
  const double error = VoronoiIteration(*h, *map, 1.0f, AdjustWeightCallback);
  EXPECT_EQ(error, 1.0 / 4);
  EXPECT_EQ(Key(map->palette[0].color), ColorKey(1, 1, 1, 1));
  EXPECT_EQ(map->palette[0].popularity, 0.0f);
  EXPECT_EQ(Key(map->palette[1].color), ColorKey(1, 0.25f, 0, 0));
  EXPECT_EQ(map->palette[1].popularity, 4.0f);
  // sqrt(2) x (1 + 1); the exact match only doubles.
  EXPECT_EQ(h->items[0].adjustedWeight, static_cast<float>(std::sqrt(2.0)) * 2.0f);
  EXPECT_EQ(h->items[1].adjustedWeight, 6.0f);
}

TEST(PaletteSearchTest, AdjustWeightCallback) {
  GridHistogramItem item;
  item.perceptualWeight = 1;
  item.adjustedWeight = 1;
  AdjustWeightCallback(item, 3);
  EXPECT_EQ(item.adjustedWeight, 4.0f);
}

TEST(PaletteSearchTest, SortPaletteOrder) {
  struct Entry {
    float a, popularity;
  };
  // 255/256 gives the 8-bit alpha 255 (opaque); 0.996 gives 254.
  const Entry entries[] = {{1, 5}, {0.5f, 9}, {255 / 256.0f, 1}, {0.996f, 2}, {1, 3}, {0, 0}, {1, 3}};
  ColormapPtr map = NewColormap(7);
  for (uint32_t i = 0; i < 7; ++i) {
    map->palette[i].color = {entries[i].a, 0, 0, static_cast<float>(i) / 8};  // b tags the entry
    map->palette[i].popularity = entries[i].popularity;
  }
  SortPalette(*map);
  // translucent 5, 3, 1 by popularity; then opaque 2, 4 and 6 (equal: kept order), 0
  const uint32_t expected[] = {5, 3, 1, 2, 4, 6, 0};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(map->palette[i].color.b, expected[i] / 8.0f) << i;
}

TEST(BuildPaletteTest, DistinctColoursOfATable) {
  auto table = NewColorWeightTable();
  const uint32_t colors[] = {0x000000, 0xFFFFFF, 0x123456, 0xFF0000, 0x00FF00};
  const float weights[] = {1, 2, 0.5f, 8, 3};
  for (int i = 0; i < 5; ++i) table->weights[colors[i]] = weights[i];
  ColormapPtr map = BuildPalette(*table);
  ASSERT_EQ(map->colors, 5u);
  const uint32_t order[] = {0x123456, 0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000};  // by popularity
  for (int i = 0; i < 5; ++i) {
    const FloatPixel& p = map->palette[i].color;
    EXPECT_EQ(Key(p), ColorKey(1, ((order[i] >> 16) & 0xFF) / 255.0f, ((order[i] >> 8) & 0xFF) / 255.0f,
                               (order[i] & 0xFF) / 255.0f));
  }
  // Later trials cut at most 6 colours, taking a subset at 4 boxes.
  ASSERT_NE(map->subset, nullptr);
  EXPECT_EQ(map->subset->colors, 4u);
}

TEST(BuildPaletteTest, EmptyTable) {
  auto table = NewColorWeightTable();
  ColormapPtr map = BuildPalette(*table);
  ASSERT_EQ(map->colors, 1u);
  EXPECT_EQ(Key(map->palette[0].color), ColorKey(0, 0, 0, 0));
  EXPECT_EQ(map->palette[0].popularity, 0.0f);
}

// Tables whose cuts are lopsided or tied, over and under the sizes where the
// pool shares out the work: every thread count gives the one-thread palette,
// subset, item order and working weights, byte for byte.
TEST(BuildPaletteTest, SameForEveryThreadCount) {
  const struct {
    const char* name;
    std::function<void(ColorWeightTable&, std::mt19937&)> fill;
  } cases[] = {
      {"empty", [](ColorWeightTable&, std::mt19937&) {}},
      {"one colour", [](ColorWeightTable& t, std::mt19937&) { t.weights[0x336699] = 2; }},
      {"254 colours",
       [](ColorWeightTable& t, std::mt19937& rng) {
         for (int i = 0; i < 254; ++i) t.weights[(i * 0x010305u + (rng() & 1)) & 0xFFFFFFu] = 1;
       }},
      {"grey ramp, equal weights: tied keys",
       [](ColorWeightTable& t, std::mt19937&) {
         for (uint32_t v = 0; v < 256; ++v) t.weights[v * 0x010101u] = 1;
         for (uint32_t v = 0; v < 256; ++v) t.weights[v * 0x010100u] = 1;
       }},
      {"one heavy colour among many light ones",
       [](ColorWeightTable& t, std::mt19937& rng) {
         for (int i = 0; i < 70000; ++i) t.weights[rng() & 0xFFFFFFu] = 1.0f / 1024;
         t.weights[0x808080] = 1e6f;
       }},
      {"a dense cube and scattered outliers",
       [](ColorWeightTable& t, std::mt19937& rng) {
         for (uint32_t r = 0; r < 32; ++r)
           for (uint32_t g = 0; g < 32; ++g)
             for (uint32_t b = 0; b < 32; ++b)
               t.weights[(r + 100) << 16 | (g + 60) << 8 | (b + 20)] = 1 + (r ^ g ^ b) % 3;
         for (int i = 0; i < 3000; ++i) t.weights[rng() & 0xFFFFFFu] += static_cast<float>(rng() % 100) / 7;
       }},
      {"random, 80 000 colours",
       [](ColorWeightTable& t, std::mt19937& rng) {
         for (int i = 0; i < 80000; ++i) t.weights[rng() & 0xFFFFFFu] += static_cast<float>(1 + rng() % 255) / 32;
       }},
      // Long enough that the first split partitions on the pool at more
      // than one level.
      {"random, 160 000 colours of widely spread weights",
       [](ColorWeightTable& t, std::mt19937& rng) {
         for (int i = 0; i < 160000; ++i) t.weights[rng() & 0xFFFFFFu] += static_cast<float>(1 + rng() % 4096) / 64;
       }},
  };
  for (const auto& c : cases) {
    auto table = NewColorWeightTable();
    std::mt19937 rng(31);
    c.fill(*table, rng);
    struct Outcome {
      ColormapPtr map;
      GridHistogramPtr histogram;
    };
    auto run = [&](int32_t threads) {
      std::unique_ptr<ThreadPool> pool = threads > 1 ? std::make_unique<ThreadPool>(threads) : nullptr;
      Outcome o{nullptr, MakeGridHistogram(*table)};
      o.map = FindBestPalette(*o.histogram, 0, 1.0f, nullptr, pool.get());
      RefinePalette(*o.histogram, *o.map, pool.get());
      return o;
    };
    const Outcome one = run(1);
    for (int32_t threads : {2, 3, 8}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " threads");
      const Outcome many = run(threads);
      for (const auto& [a, b] :
           {std::pair{one.map.get(), many.map.get()}, std::pair{one.map->subset.get(), many.map->subset.get()}}) {
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (!a) continue;
        ASSERT_EQ(b->colors, a->colors);
        EXPECT_EQ(std::memcmp(b->palette.get(), a->palette.get(), a->colors * sizeof(ColormapItem)), 0);
      }
      ASSERT_EQ(many.histogram->size, one.histogram->size);
      EXPECT_EQ(std::memcmp(many.histogram->items.get(), one.histogram->items.get(),
                            one.histogram->size * sizeof(GridHistogramItem)),
                0);
    }
  }
}

// The palette of a seeded table, pinned bit for bit: the build with SIMD and
// the plain build must both give exactly this. A different hash means the
// palettes of real conversions changed too, so it is a fault unless the
// palette arithmetic was meant to change; only then re-pin, with the value
// the failure prints, in the commit that changes the arithmetic and says why.
TEST(BuildPaletteTest, PinnedResult) {
  auto table = NewColorWeightTable();
  std::mt19937 rng(2024);
  for (int i = 0; i < 20000; ++i) {
    // Clustered colours: a few centres with small offsets, as in real frames.
    const uint32_t centre = (rng() % 16) * 0x0F0F0Fu;
    const uint32_t offset = rng() & 0x1F1F1Fu;
    table->weights[(centre + offset) & 0xFFFFFFu] += static_cast<float>(1 + rng() % 64) / 64;
  }
  ColormapPtr map = BuildPalette(*table);
  uint64_t hash = 1469598103934665603ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(map->palette.get());
  for (size_t i = 0; i < sizeof(ColormapItem) * map->colors; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  EXPECT_EQ(map->colors, 255u);
  EXPECT_EQ(hash, 0x29682730508d2d9cull) << std::hex << hash;
}

}  // namespace
}  // namespace gifapi
