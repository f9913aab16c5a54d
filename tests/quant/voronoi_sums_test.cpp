/*
 * Runs one random histogram through MatchAndSum on a single thread and through MatchAndSumOnPool
 * on 2, 3 and 8 threads, then compares the two byte for byte. Each run builds its own histogram
 * and accumulators and hands them back in an Outcome with the returned sum, so the comparison
 * covers the items as well as the totals. The one-thread result is computed once per palette, size
 * and callback and serves as the reference for the pooled runs.
 */
#include "quant/voronoi_sums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/thread_pool.h"
#include "quant/palette_search.h"
#include "quant_histogram_fixtures.h"

namespace gifapi {
namespace {

// Both draws sit in one braced list, which C++ evaluates left to right, so a seed gives the same
// colours and weights with every compiler. Weights run from 1/64 to 64 in steps of 1/64.
GridHistogramPtr RandomHistogram(uint32_t n, std::mt19937& rng) {
  std::vector<testing::WeightedColor> colors(n);
  for (auto& c : colors) c = {static_cast<uint32_t>(rng() & 0xFFFFFFu), static_cast<float>(1 + rng() % 4096) / 64};
  return testing::MakeHandHistogram(colors);
}

struct Outcome {
  double sum;
  std::vector<VoronoiAccumulator> acc;
  GridHistogramPtr histogram;
};

// The pooled pass against the one-thread pass, bit for bit: sizes around
// the chunk and batch boundaries of 2, 3 and 8 threads, palettes of one
// entry, of one entry that wins nearly everything, of many, and with
// translucent entries the opaque colours pay a penalty for.
TEST(VoronoiSumsTest, PoolGivesTheOneThreadBits) {
  const uint32_t sizes[] = {0, 1, 4095, 4097, 32767, 32769, 49153, 200000};
  struct PaletteCase {
    const char* name;
    uint32_t entries;
    bool translucent;
    bool oneWins;
  } palettes[] = {
      {"one entry", 1, false, false},
      {"one entry wins", 3, false, true},
      {"255 entries", 255, false, false},
      {"translucent entries", 40, true, false},
  };
  for (const PaletteCase& p : palettes) {
    std::mt19937 rng(7);
    ColormapPtr map = NewColormap(p.entries);
    for (uint32_t i = 0; i < p.entries; ++i) {
      const float a = p.translucent && i % 3 == 0 ? 0.5f : 1.0f;
      // Channels are scaled by the entry's alpha: a drawn 255 at alpha 0.5 is stored as 0.5.
      const auto channel = [&] { return a * static_cast<float>(rng() % 256) / 255; };
      map->palette[i].color = {a, channel(), channel(), channel()};
      // Entries 1 and 2 move to full red and green with blue at 1/8 and 2/8, close together, which
      // leaves the rest of the cube to the grey entry 0.
      if (p.oneWins && i > 0) map->palette[i].color = {1, 1, 1, static_cast<float>(i) / 8};
    }
    if (p.oneWins) map->palette[0].color = {1, 0.4f, 0.4f, 0.4f};
    const NearestMapPtr nearest = BuildNearestMap(*map);
    const float minOpaque = p.translucent ? 0.5f : 1.0f;
    for (const uint32_t size : sizes) {
      for (const VoronoiCallback callback : {VoronoiCallback{nullptr}, VoronoiCallback{AdjustWeightCallback}}) {
        const auto run = [&](int32_t threads) {
          // Seeding with the size makes each run rebuild identical items, so no run starts from
          // weights that a callback changed in an earlier one.
          std::mt19937 items(size);
          Outcome o{0, std::vector<VoronoiAccumulator>(p.entries), RandomHistogram(size, items)};
          if (threads == 1) {
            o.sum = MatchAndSum(*o.histogram, *nearest, minOpaque, callback, o.acc.data());
          } else {
            ThreadPool pool(threads);
            o.sum = MatchAndSumOnPool(*o.histogram, *nearest, p.entries, minOpaque, callback, o.acc.data(), pool);
          }
          return o;
        };
        const Outcome one = run(1);
        for (const int32_t threads : {2, 3, 8}) {
          SCOPED_TRACE(::testing::Message() << p.name << ", " << size << " items, " << threads << " threads"
                                            << (callback ? ", callback" : ""));
          const Outcome many = run(threads);
          EXPECT_EQ(std::memcmp(&many.sum, &one.sum, sizeof(double)), 0) << many.sum << " vs " << one.sum;
          EXPECT_EQ(std::memcmp(many.acc.data(), one.acc.data(), p.entries * sizeof(VoronoiAccumulator)), 0);
          EXPECT_EQ(
              std::memcmp(many.histogram->items.get(), one.histogram->items.get(), size * sizeof(GridHistogramItem)),
              0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace gifapi
