#include "quant/nearest_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "common/kernel_forms.h"
#include "quant/quant_dispatch.h"

namespace gifapi {
namespace {

ColormapPtr MakePalette(const std::vector<FloatPixel>& colors) {
  ColormapPtr map = NewColormap(static_cast<uint32_t>(colors.size()));
  for (size_t i = 0; i < colors.size(); ++i) map->palette[i].color = colors[i];
  return map;
}

std::vector<uint32_t> CandidateIndices(const NearestHead& head) {
  std::vector<uint32_t> out;
  for (uint32_t j = 0; j < head.candidateCount; ++j) out.push_back(head.candidates[j].index);
  return out;
}

TEST(ColorDifferenceTest, HandComputed) {
  struct Case {
    FloatPixel x, y;
    float expected;
  };
  const Case cases[] = {
      // black terms 0.25, -0.25, -0.5; white terms -0.25, -0.75, -1.0
      {{1, 0.5f, 0.25f, 0}, {0.5f, 0.25f, 0.5f, 0.5f}, 1.625f},
      // opacity alone: every white term is 1
      {{1, 0, 0, 0}, {0, 0, 0, 0}, 3.0f},
      {{0.75f, 0.5f, 0.5f, 0.5f}, {0.75f, 0.5f, 0.5f, 0.5f}, 0.0f},
      // equal opacity: black and white terms agree
      {{1, 0.75f, 0.5f, 0.25f}, {1, 0.5f, 0.5f, 0.5f}, 0.125f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorDifference(c.x, c.y), c.expected);
    EXPECT_EQ(ColorDifference(c.y, c.x), c.expected);
  }
}

TEST(NearestMapTest, OneEntryAnswersEverything) {
  ColormapPtr map = MakePalette({{1, 0.25f, 0.5f, 0.75f}});
  NearestMapPtr nearest = BuildNearestMap(*map);
  ASSERT_EQ(nearest->headCount, 2u);
  const FloatPixel probes[] = {{1, 0.25f, 0.5f, 0.75f}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0.5f, 0.1f, 0.2f, 0.3f}};
  for (const FloatPixel& px : probes) {
    float d = -1;
    EXPECT_EQ(FindNearest(*nearest, px, 1.0f, &d), 0u);
    EXPECT_EQ(d, ColorDifference(px, map->palette[0].color));
  }
}

// e0 is the only centre; e1 and e2 lie at the same distance from the probe.
TEST(NearestMapTest, HeadsSkipFlagsAndTies) {
  const FloatPixel e0{1, 0.25f, 0.5f, 0.5f}, e1{1, 0.625f, 0.5f, 0.5f}, e2{1, 0.375f, 0.5f, 0.5f};
  const FloatPixel probe{1, 0.5f, 0.5f, 0.5f};
  {
    // Head 0's radius (0.140625 / 4) misses the probe: the fallback answers,
    // its tie going to the lower index. e0 is exclusive to head 0.
    ColormapPtr map = MakePalette({e0, e1, e2});
    NearestMapPtr nearest = BuildNearestMap(*map);
    ASSERT_EQ(nearest->headCount, 2u);
    EXPECT_EQ(CandidateIndices(nearest->heads[0]), (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(nearest->heads[0].radius, 0.03515625f);
    EXPECT_EQ(nearest->heads[0].candidates[1].radius, 0.015625f);
    const NearestHead& fallback = nearest->heads[1];
    EXPECT_EQ(CandidateIndices(fallback), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(fallback.radius, 1e20f);
    EXPECT_EQ(fallback.candidates[0].radius, 999.0f);
    EXPECT_EQ(fallback.center.a, 0.0f);
    float d = 0;
    EXPECT_EQ(FindNearest(*nearest, probe, 1.0f, &d), 1u);
    EXPECT_EQ(d, 0.015625f);
    EXPECT_EQ(FindNearest(*nearest, e0, 1.0f, nullptr), 0u);
  }
  {
    // A far entry widens head 0 to 1.0625 / 4: head 0 answers, and the tie
    // goes to e2, which comes earlier in its candidate list.
    ColormapPtr map = MakePalette({e0, e1, e2, {1, 1, 1, 1}});
    NearestMapPtr nearest = BuildNearestMap(*map);
    EXPECT_EQ(nearest->heads[0].radius, 0.265625f);
    EXPECT_EQ(CandidateIndices(nearest->heads[0]), (std::vector<uint32_t>{0, 2, 1, 3}));
    float d = 0;
    EXPECT_EQ(FindNearestScalar(*nearest, probe, 1.0f, &d), 2u);
    EXPECT_EQ(d, 0.015625f);
    EXPECT_EQ(FindNearest(*nearest, probe, 1.0f, &d), 2u);
  }
}

TEST(NearestMapTest, PenaltyForTranslucentEntries) {
  // The translucent entry is nearer, but an over-opaque probe pays 1/1024 on it.
  ColormapPtr map = MakePalette({{1 - 1 / 4096.0f, 0.5f, 0.5f, 0.5f}, {1, 0.5f + 1 / 64.0f, 0.5f, 0.5f}});
  NearestMapPtr nearest = BuildNearestMap(*map);
  const FloatPixel px{1 + 1 / 4096.0f, 0.5f, 0.5f, 0.5f};
  float d0 = ColorDifference(px, map->palette[0].color), d1 = ColorDifference(px, map->palette[1].color);
  ASSERT_LT(d0, d1);
  ASSERT_GT(d0 + 1.0f / 1024.0f, d1);
  float d = 0;
  EXPECT_EQ(FindNearest(*nearest, px, 1.0f, &d), 1u);
  EXPECT_EQ(d, d1);
  EXPECT_EQ(FindNearest(*nearest, px, 2.0f, &d), 0u);  // not above minOpaque: no penalty
  EXPECT_EQ(d, d0);
}

TEST(NearestMapTest, CentresFromSubset) {
  std::vector<FloatPixel> colors;
  for (int i = 0; i < 8; ++i) colors.push_back({1, i / 8.0f, 0.5f, 0.25f});
  struct Case {
    uint32_t subsetColors;
    uint32_t centres;  // (8 + 3) / 4 = 2 at most
  };
  for (const Case c : {Case{5, 2}, Case{2, 2}, Case{1, 1}}) {
    ColormapPtr map = MakePalette(colors);
    map->subset = NewColormap(c.subsetColors);
    for (uint32_t i = 0; i < c.subsetColors; ++i) map->subset->palette[i].color = {1, 0.1f * i, 0.9f, 0.3f};
    NearestMapPtr nearest = BuildNearestMap(*map);
    ASSERT_EQ(nearest->headCount, c.centres + 1);
    for (uint32_t h = 0; h < c.centres; ++h) EXPECT_EQ(nearest->heads[h].center.r, map->subset->palette[h].color.r);
    // Without a subset the first entries of the palette are the centres.
    map->subset.reset();
    nearest = BuildNearestMap(*map);
    ASSERT_EQ(nearest->headCount, 3u);
    EXPECT_EQ(nearest->heads[1].center.r, colors[1].r);
  }
}

// `scale` below 1 packs the colours into a small cube near mid-grey, where
// rounding is large against the distances and near-ties abound.
FloatPixel RandomPixel(std::mt19937& rng, bool allowOverOpaque, bool opaque, float scale = 1.0f) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto channel = [&] { return scale == 1.0f ? unit(rng) : 0.5f + unit(rng) * scale; };
  FloatPixel p;
  p.a = opaque || rng() % 3 == 0 ? 1.0f : (scale == 1.0f ? unit(rng) : 1.0f - unit(rng) * scale);
  if (allowOverOpaque && rng() % 5 == 0) p.a = 1.0f + unit(rng) * 0.01f;
  p.r = channel() * p.a;
  p.g = channel() * p.a;
  p.b = channel() * p.a;
  return p;
}

// Half of the trials use opaque palettes and mostly opaque probes, the case of
// histogram colours and opaque frames.
void ExpectSameAsScalar(const NearestKernels& form, const char* name) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 600; ++trial) {
    const bool opaque = trial % 2 == 1;
    const float scale = trial % 5 == 2 ? 1e-3f : (trial % 5 == 4 ? 1e-5f : 1.0f);
    // A few oversized palettes take the fast forms' chunked path.
    const uint32_t colors = trial < 40 ? trial / 2 + 1 : (trial % 50 == 0 ? 300 + rng() % 700 : 1 + rng() % 255);
    ColormapPtr map = NewColormap(colors);
    for (uint32_t i = 0; i < colors; ++i) {
      // Duplicated entries make exact ties.
      map->palette[i].color =
          (i > 0 && rng() % 4 == 0) ? map->palette[rng() % i].color : RandomPixel(rng, false, opaque, scale);
    }
    if (trial % 3 == 0) {
      const uint32_t sub = 1 + rng() % colors;
      map->subset = NewColormap(sub);
      for (uint32_t i = 0; i < sub; ++i) map->subset->palette[i].color = map->palette[rng() % colors].color;
    }
    NearestMapPtr nearest = BuildNearestMap(*map);
    const float minOpaque = trial % 16 == 3 ? 0.5f : 1.0f;
    std::vector<FloatPixel> probes;
    std::vector<uint32_t> expected;
    std::vector<float> expectedDistance;
    uint32_t head = trial % 7 == 0 ? 1000 : 0;  // a stale head number is only a poor guess
    for (int probe = 0; probe < 200; ++probe) {
      const FloatPixel px =
          probe % 4 == 0 ? map->palette[rng() % colors].color : RandomPixel(rng, true, opaque && probe % 8 != 1, scale);
      float ds = -1, df = -2;
      const uint32_t is = FindNearestScalar(*nearest, px, minOpaque, &ds);
      const uint32_t fast = form.find(*nearest, px, minOpaque, &df);
      ASSERT_EQ(is, fast) << name << " trial " << trial << " probe " << probe;
      ASSERT_EQ(std::bit_cast<uint32_t>(ds), std::bit_cast<uint32_t>(df)) << name;
      ASSERT_EQ(form.findRun(*nearest, px, minOpaque, &head), is) << name << " run, probe " << probe;
      probes.push_back(px);
      expected.push_back(is);
      expectedDistance.push_back(ds);
    }
    // Every other probe: a stride other than one colour.
    const uint32_t count = static_cast<uint32_t>(probes.size() / 2);
    std::vector<uint32_t> indices(count);
    std::vector<float> distances(count, -3.0f);
    form.findBatch(*nearest, probes.data(), 2 * sizeof(FloatPixel), count, minOpaque, indices.data(), distances.data());
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(indices[i], expected[2 * i]) << name << " batch, trial " << trial << " probe " << 2 * i;
      ASSERT_EQ(std::bit_cast<uint32_t>(distances[i]), std::bit_cast<uint32_t>(expectedDistance[2 * i]));
    }
  }
}

// Every form of the three searches, the plain run and batch included.
class NearestForms : public ::testing::TestWithParam<KernelForm> {};

TEST_P(NearestForms, MatchTheScalarSearch) {
  const NearestKernels* form = QuantKernelsOf(GetParam()).nearest;
  GIFAPI_SKIP_UNLESS_RUNNABLE(GetParam(), form);
  ExpectSameAsScalar(*form, KernelFormName(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Forms, NearestForms,
                         ::testing::Values(KernelForm::kPlain, KernelForm::kSse2, KernelForm::kAvx2),
                         test::KernelFormParamName);

TEST(NearestMapTest, PublicSearchesMatchScalar) {
  const NearestKernels dispatched{FindNearest, FindNearestRun, FindNearestBatch};
  ExpectSameAsScalar(dispatched, "dispatched");
}

}  // namespace
}  // namespace gifapi
