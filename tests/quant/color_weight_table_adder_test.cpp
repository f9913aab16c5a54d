#include "quant/color_weight_table_adder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/thread_pool.h"
#include "quant/alpha_pixels.h"
#include "quant/color_weight_table.h"

namespace gifapi {
namespace {

struct Frame {
  std::vector<uint32_t> pixels;
  int32_t stride = 0, width = 0, height = 0;
  ArgbView View() const { return {pixels.data(), stride, width, height}; }
};

// Frames that share a few colours, so that each cell takes thousands of
// additions whose float sum depends on their order, and frames of scattered
// colours touching every part; rows padded, sizes odd.
std::vector<Frame> Frames() {
  std::mt19937 random(7);
  std::vector<uint32_t> few(23);
  for (uint32_t& c : few) c = 0xFF000000u | (random() & 0xFFFFFF);
  std::vector<Frame> frames;
  for (int f = 0; f < 24; ++f) {
    Frame frame;
    frame.width = 37 + f % 5;
    frame.height = 29 + f % 3;
    frame.stride = frame.width + 3;
    frame.pixels.resize(static_cast<size_t>(frame.stride) * frame.height, 0xDEADBEEF);
    for (int32_t y = 0; y < frame.height; ++y) {
      for (int32_t x = 0; x < frame.width; ++x) {
        frame.pixels[static_cast<size_t>(y) * frame.stride + x] =
            f % 4 == 3 ? 0xFF000000u | (random() & 0xFFFFFF) : few[random() % few.size()];
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

bool SameTables(const ColorWeightTable& a, const ColorWeightTable& b) {
  return std::memcmp(a.weights, b.weights, sizeof(a.weights)) == 0;
}

// Both ways of adding a frame give each cell its weights one at a time in
// pixel order, as a plain loop does: runs of one colour (within a row and
// across rows) and colours coming back, weights of mixed magnitudes, so that
// any other order of a cell's sum shows.
TEST(ColorWeightTable, FrameAdditionsComeInPixelOrder) {
  std::mt19937 random(11);
  const uint32_t colours[] = {0xFF102030u, 0xFF102031u, 0x7F102030u, 0xFFFFFFFFu, 0xFF000000u};
  Frame frame;
  frame.width = 45;
  frame.height = 13;
  frame.stride = 47;
  frame.pixels.resize(static_cast<size_t>(frame.stride) * frame.height, 0xDEADBEEF);
  uint32_t colour = colours[0];
  for (int32_t y = 0; y < frame.height; ++y) {
    for (int32_t x = 0; x < frame.width; ++x) {
      if (random() % 6 == 0) colour = colours[random() % 5];
      frame.pixels[static_cast<size_t>(y) * frame.stride + x] = colour;
    }
  }
  std::vector<float> weights(static_cast<size_t>(frame.width) * frame.height);
  for (float& w : weights)
    w = std::ldexp(static_cast<float>(random() % 1000 + 1), static_cast<int>(random() % 40) - 20);

  const ColorWeightTablePtr plain = NewColorWeightTable();
  const ColorWeightTablePtr whole = NewColorWeightTable();
  const ColorWeightTablePtr parts = NewColorWeightTable();
  const PartedWeights parted = PartFrameWeights(frame.View(), weights.data());
  // Twice, so that the second frame's sums start from the first one's.
  for (int repeat = 0; repeat < 2; ++repeat) {
    for (int32_t y = 0; y < frame.height; ++y)
      for (int32_t x = 0; x < frame.width; ++x)
        plain->weights[frame.pixels[static_cast<size_t>(y) * frame.stride + x] & 0xFFFFFF] +=
            weights[static_cast<size_t>(y) * frame.width + x];
    AddFrameWeights(*whole, frame.View(), weights.data());
    for (size_t p = 0; p < PartedWeights::kParts; ++p) AddWeightPart(*parts, parted, p);
  }
  EXPECT_TRUE(SameTables(*plain, *whole));
  EXPECT_TRUE(SameTables(*plain, *parts));
}

// The parts summed on a pool, frames waiting up to a budget, give the table
// one thread gives, bit for bit.
TEST(ColorWeightTableAdder, SameTableAsOneThreadForEveryPoolAndBudget) {
  const std::vector<Frame> frames = Frames();
  const ColorWeightTablePtr plain = NewColorWeightTable();
  for (const Frame& frame : frames) AddFrameToHistogram(*plain, frame.View());

  for (const int32_t threads : {1, 2, 3, 8}) {
    for (const size_t budget : {size_t{1}, size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, budget " << budget);
      std::unique_ptr<ThreadPool> pool = threads > 1 ? std::make_unique<ThreadPool>(threads) : nullptr;
      const ColorWeightTablePtr summed = NewColorWeightTable();
      ColorWeightTableAdder adder(*summed, pool.get(), budget);
      for (const Frame& frame : frames) {
        const AlignedArray<float> weights = FrameWeights(frame.View());
        adder.Add(std::make_shared<const PartedWeights>(PartFrameWeights(frame.View(), weights.get())));
      }
      adder.Finish();
      EXPECT_TRUE(SameTables(*plain, *summed));
    }
  }
}

// A flattened image's opaque pixels alone, as AddOpaquePixelsToHistogram
// sums them; the transparent ones still shape their neighbours' weights.
TEST(ColorWeightTableAdder, OpaqueOnlyGivesTheOpaquePixelsTable) {
  const ColorWeightTablePtr plain = NewColorWeightTable();
  const ColorWeightTablePtr summed = NewColorWeightTable();
  ThreadPool pool(3);
  ColorWeightTableAdder adder(*summed, &pool, size_t{1} << 20);
  for (const Frame& frame : Frames()) {
    ArgbBuffer flattened = ArgbBuffer::Allocate(frame.width, frame.height);
    for (int32_t y = 0; y < frame.height; ++y) {
      for (int32_t x = 0; x < frame.width; ++x) {
        const uint32_t pixel = frame.pixels[static_cast<size_t>(y) * frame.stride + x];
        flattened.Row(y)[x] = (x + y) % 3 == 0 ? 0 : pixel;
      }
    }
    AddOpaquePixelsToHistogram(*plain, flattened);
    const AlignedArray<float> weights = FrameWeights(ViewOf(flattened));
    adder.Add(std::make_shared<const PartedWeights>(PartFrameWeights(ViewOf(flattened), weights.get(), true)));
  }
  adder.Finish();
  EXPECT_TRUE(SameTables(*plain, *summed));
}

// Each entry goes to its colour's part, in pixel order within the part;
// frames of fewer rows than the grouping's bands included.
TEST(ColorWeightTableAdder, PartsHoldEachPixelOnceInItsColoursPart) {
  const std::vector<Frame> all = Frames();
  std::vector<Frame> frames = {all[3], all[7], all[3], all[3]};
  frames[2].height = 1;
  frames[3].height = 3;
  for (const Frame& frame : frames) {
    SCOPED_TRACE(testing::Message() << frame.width << "x" << frame.height);
    std::vector<float> weights(static_cast<size_t>(frame.width) * frame.height);
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<float>(i);
    const PartedWeights parted = PartFrameWeights(frame.View(), weights.data());
    ASSERT_EQ(parted.starts.back(), weights.size());
    std::vector<bool> seen(weights.size(), false);
    for (size_t p = 0; p < PartedWeights::kParts; ++p) {
      float last = -1;
      for (uint32_t k = parted.starts[p]; k < parted.starts[p + 1]; ++k) {
        const PartedWeights::Entry& e = parted.entries[k];
        const auto i = static_cast<size_t>(e.weight);
        ASSERT_LT(i, weights.size());
        EXPECT_GT(e.weight, last);
        last = e.weight;
        EXPECT_FALSE(seen[i]);
        seen[i] = true;
        const uint32_t pixel =
            frame.pixels[i / static_cast<size_t>(frame.width) * frame.stride + i % static_cast<size_t>(frame.width)];
        EXPECT_EQ(e.index, pixel & 0xFFFFFF);
        EXPECT_EQ(TablePartOf(e.index), p);
      }
    }
  }
}

}  // namespace
}  // namespace gifapi
