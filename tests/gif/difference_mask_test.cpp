/*
 * Checks the mask that marks which pixels of a frame differ from the previous one, and the
 * rectangle around the changes. MakeDifferenceMask is tested from end to end, with its tolerance
 * of one level per channel. The pass that turns some isolated unchanged pixels into changes, and
 * the widening of the rectangle, are also run alone on masks drawn as text. The last part feeds
 * random data to the scalar kernels and to another form and demands equal bytes, so the scalar
 * results are the reference.
 */
#include "gif/difference_mask.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/kernel_forms.h"
#include "gif/gif_dispatch.h"

namespace gifapi {
namespace {

// Blue sits in the lowest byte and alpha in the highest. The arguments are not masked, so a value
// outside 0 to 255 would spill into other channels.
uint32_t Bgra(int r, int g, int b, int a = 255) {
  return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 |
         static_cast<uint32_t>(a) << 24;
}

ArgbBuffer Filled(int32_t w, int32_t h, uint32_t pixel) {
  ArgbBuffer b = ArgbBuffer::Allocate(w, h);
  for (int32_t i = 0; i < w * h; ++i) b.pixels[static_cast<size_t>(i)] = pixel;
  return b;
}

TEST(DifferenceMaskTest, ToleranceIsOneLevelPerColourChannelAndIgnoresAlpha) {
  struct Case {
    uint32_t previous, current;
    uint8_t expected;
  } cases[] = {
      {Bgra(100, 100, 100), Bgra(101, 99, 101), kMaskUnchanged},
      {Bgra(0, 255, 0), Bgra(1, 254, 1), kMaskUnchanged},
      {Bgra(100, 100, 100), Bgra(102, 100, 100), kMaskChanged},
      {Bgra(100, 100, 100), Bgra(100, 98, 100), kMaskChanged},
      {Bgra(100, 100, 100), Bgra(100, 100, 102), kMaskChanged},
      {Bgra(0, 0, 0), Bgra(255, 255, 255), kMaskChanged},
      {Bgra(10, 20, 30, 255), Bgra(10, 20, 30, 0), kMaskUnchanged},
      {Bgra(10, 20, 30, 0), Bgra(11, 21, 31, 200), kMaskUnchanged},
  };
  // One pixel high: the tolerance test alone decides.
  ArgbBuffer previous = ArgbBuffer::Allocate(std::size(cases), 1);
  ArgbBuffer current = ArgbBuffer::Allocate(std::size(cases), 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    previous.pixels[i] = cases[i].previous;
    current.pixels[i] = cases[i].current;
  }
  ChangeRect rect;
  const DifferenceMask mask = MakeDifferenceMask(current, previous, rect);
  ASSERT_TRUE(mask);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(mask[i], cases[i].expected) << "case " << i;
  // The changed cases are numbers 2 to 5 and the bounds are inclusive, so the rectangle runs from
  // 2 to 5 in the single row 0.
  EXPECT_EQ(rect.left, 2);
  EXPECT_EQ(rect.right, 5);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.bottom, 0);
}

TEST(DifferenceMaskTest, EachFrameIsReadWithItsOwnStride) {
  ArgbBuffer previous = Filled(3, 2, Bgra(50, 50, 50));
  ArgbBuffer current;
  current.width = 3;
  current.height = 2;
  // The stride counts bytes: 20 bytes hold five pixels, of which three are shown. Reading this
  // frame as packed would take the black padding at 3 and 4 for the start of row 1 and report
  // false changes.
  current.stride = 5 * 4;
  current.pixels = std::make_unique<uint32_t[]>(10);
  for (int i = 0; i < 10; ++i) current.pixels[static_cast<size_t>(i)] = Bgra(50, 50, 50);
  current.pixels[3] = current.pixels[4] = Bgra(0, 0, 0);  // padding
  current.pixels[5 + 2] = Bgra(0, 0, 0);                  // (2, 1)
  ChangeRect rect;
  const DifferenceMask mask = MakeDifferenceMask(current, previous, rect);
  ASSERT_TRUE(mask);
  EXPECT_EQ(std::vector<uint8_t>(mask.get(), mask.get() + 6), (std::vector<uint8_t>{255, 255, 255, 255, 255, 0}));
}

TEST(DifferenceMaskTest, OneChangedPixelGivesAOnePixelRect) {
  const ArgbBuffer previous = Filled(40, 30, Bgra(9, 9, 9));
  ArgbBuffer current = Filled(40, 30, Bgra(9, 9, 9));
  current.Row(7)[5] = Bgra(200, 9, 9);
  ChangeRect rect;
  ASSERT_TRUE(MakeDifferenceMask(current, previous, rect));
  EXPECT_EQ(std::make_tuple(rect.left, rect.right, rect.top, rect.bottom), std::make_tuple(5, 5, 7, 7));

  // Equal frames still give a mask, but the bounds stay inverted, with left above right, which
  // Empty() reports.
  ChangeRect none;
  ASSERT_TRUE(MakeDifferenceMask(previous, previous, none));
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(std::make_tuple(none.left, none.right, none.top, none.bottom),
            std::make_tuple(INT_MAX, INT_MIN, INT_MAX, INT_MIN));
}

// A size mismatch in height or width is answered with no mask, and the rectangle stays empty, so a
// caller has to test the mask before reading it.
TEST(DifferenceMaskTest, NoMaskForFramesOfDifferentSize) {
  ChangeRect rect;
  EXPECT_FALSE(MakeDifferenceMask(Filled(4, 4, 0), Filled(4, 5, 0), rect));
  EXPECT_FALSE(MakeDifferenceMask(Filled(4, 4, 0), Filled(5, 4, 0), rect));
  EXPECT_TRUE(rect.Empty());
}

// Masks drawn as text: '.' unchanged (255), '#' changed (0).
std::vector<uint8_t> Mask(const std::vector<std::string>& rows) {
  std::vector<uint8_t> m;
  for (const std::string& row : rows)
    for (char c : row) m.push_back(c == '#' ? kMaskChanged : kMaskUnchanged);
  return m;
}

// Away from the border, an unchanged pixel turns when its upper-left, left, right and lower-right
// neighbours changed. In the second case those of (2, 2) are (1, 1), (1, 2), (3, 2) and (3, 3), so
// it turns though the other four are unchanged. Corners follow pairs of their own, and the
// top-right pair lies wholly in column w-2.
TEST(DifferenceMaskTest, IsolatedPixelAndCornerRules) {
  struct Case {
    const char* name;
    std::vector<std::string> before, after;
  } cases[] = {
      {"an unchanged pixel ringed by changes becomes a change",
       {".....", ".###.", ".#.#.", ".###.", "....."},
       {".....", ".###.", ".###.", ".###.", "....."}},
      {"the four tested neighbours suffice: upper-right, above, below, lower-left unchanged",
       {".....", ".#...", ".#.#.", "...#.", "....."},
       {".....", ".#...", ".###.", "...#.", "....."}},
      {"upper-right, above, below and lower-left do not stand in for lower-right",
       {".....", ".###.", ".#.#.", ".##..", "....."},
       {".....", ".###.", ".#.#.", ".##..", "....."}},
      {"border pixels other than corners stay",
       {"#.#.#", "#####", "#.#.#", "#####", "#.#.#"},
       {"#.#.#", "#####", "#####", "#####", "#.#.#"}},
      {"corners turn when both listed neighbours changed",
       {".#.#.", "##.##", ".....", "##.##", ".#.#."},
       {"##.##", "##.##", ".....", "##.##", "##.##"}},
      {"top-right tests (w-2, 0) and (w-2, 1), not (w-1, 1)", {"...#.", "....#", "....."}, {"...#.", "....#", "....."}},
      {"bottom-left tests (1, h-1) and (0, h-2)", {".....", "#....", ".#..."}, {".....", "#....", "##..."}},
      {"bottom-right tests (w-1, h-2) and (w-2, h-1)", {".....", "....#", "...#."}, {".....", "....#", "...##"}},
      {"bottom-right with (w-2, h-2) instead stays", {".....", "...#.", "...#."}, {".....", "...#.", "...#."}},
      {"two columns: corners only", {".#", "##", "#."}, {"##", "##", "##"}},
  };
  for (const Case& c : cases) {
    const int32_t w = static_cast<int32_t>(c.before[0].size());
    const int32_t h = static_cast<int32_t>(c.before.size());
    std::vector<uint8_t> mask = Mask(c.before);
    ScalarDifferenceMaskKernels().clearIsolated(mask.data(), w, h);
    EXPECT_EQ(mask, Mask(c.after)) << c.name;
    // The pass rewrites the mask in place, so it is drawn afresh before the selected form runs.
    mask = Mask(c.before);
    ClearIsolatedPixels(mask.data(), w, h);
    EXPECT_EQ(mask, Mask(c.after)) << c.name << " (selected form)";
  }
}

// Corner rules look at column w-2 or row h-2, which does not exist in a frame one pixel wide or
// high, so the pass has to leave such masks alone.
TEST(DifferenceMaskTest, OnePixelWideOrHighFramesKeepTheToleranceResult) {
  for (const auto& rows : {std::vector<std::string>{".#.#."}, std::vector<std::string>{".", "#", ".", "#", "."},
                           std::vector<std::string>{"."}}) {
    std::vector<uint8_t> mask = Mask(rows);
    const std::vector<uint8_t> before = mask;
    ClearIsolatedPixels(mask.data(), static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
    EXPECT_EQ(mask, before);
  }
}

TEST(DifferenceMaskTest, ChangeRectSpansEveryChangedEntry) {
  const std::vector<uint8_t> mask = Mask({"......", "...#..", ".#....", "......", "....#.", "......"});
  ChangeRect rect;
  WidenChangeRect(mask.data(), 6, 6, rect);
  // The bounds come from different entries: left from (1, 2), top from (3, 1), right and bottom
  // from (4, 4).
  EXPECT_EQ(std::make_tuple(rect.left, rect.right, rect.top, rect.bottom), std::make_tuple(1, 4, 1, 4));
}

class DifferenceMaskForms : public ::testing::TestWithParam<KernelForm> {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies can use fast_ without a check
  // of their own.
  void SetUp() override {
    fast_ = GifKernelsOf(GetParam()).differenceMask;
    GIFAPI_SKIP_UNLESS_RUNNABLE(GetParam(), fast_);
  }
  const DifferenceMaskKernels* fast_ = nullptr;
};

TEST_P(DifferenceMaskForms, ToleranceMatchesScalar) {
  std::mt19937 rng(12345);
  // Widths on both sides of 16 and 32 exercise leftover pixels at the end of a row as well as full
  // blocks.
  for (int32_t width : {1, 3, 15, 16, 17, 31, 33, 64, 101, 257}) {
    std::vector<uint32_t> a(static_cast<size_t>(width)), b(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
      a[static_cast<size_t>(x)] = rng();
      // Mostly near-equal pixels so that both outcomes and every channel occur.
      uint32_t p = a[static_cast<size_t>(x)];
      for (int shift = 0; shift < 32; shift += 8) {
        // The offset runs from -3 to 3, so three of its seven values stay within the tolerance.
        // The clamp keeps a channel inside its byte: 2 - 3 becomes 0 and does not disturb the
        // other channels.
        const int v = static_cast<int>((p >> shift) & 0xFF) + static_cast<int>(rng() % 7) - 3;
        p = (p & ~(0xFFu << shift)) | (static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift);
      }
      b[static_cast<size_t>(x)] = rng() % 8 == 0 ? rng() : p;
    }
    std::vector<uint8_t> scalar(static_cast<size_t>(width)), fast(static_cast<size_t>(width));
    ToleranceRowScalar(a.data(), b.data(), scalar.data(), width);
    fast_->toleranceRow(a.data(), b.data(), fast.data(), width);
    EXPECT_EQ(scalar, fast) << "width " << width;
  }
}

TEST_P(DifferenceMaskForms, IsolatedPixelPassMatchesScalar) {
  std::mt19937 rng(99);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1},  {2, 2},  {3, 5},   {17, 3},  {18, 4},
                                               {19, 6}, {33, 9}, {100, 7}, {257, 13}};
  for (const auto& [w, h] : sizes) {
    // An inner pixel turns only with four changed neighbours: a chance of about 6% at 50 percent
    // changed, 41% at 80 and 81% at 95. The high shares make the rule apply often enough to
    // compare.
    for (unsigned changedPercent : {50u, 80u, 95u}) {
      std::vector<uint8_t> scalar(static_cast<size_t>(w) * h);
      for (uint8_t& m : scalar) m = rng() % 100 < changedPercent ? kMaskChanged : kMaskUnchanged;
      std::vector<uint8_t> fast = scalar;
      ScalarDifferenceMaskKernels().clearIsolated(scalar.data(), w, h);
      fast_->clearIsolated(fast.data(), w, h);
      EXPECT_EQ(scalar, fast) << w << "x" << h << " at " << changedPercent << "%";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DifferenceMaskForms, ::testing::Values(KernelForm::kSse2), test::KernelFormParamName);

}  // namespace
}  // namespace gifapi
