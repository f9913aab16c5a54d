/*
 * Runs short sequences of transparent frames through the encoder and checks the GIF that results.
 * PrepareFrame compares each input with the input before it, and FrameSequence takes the results
 * in order and passes them to the writer. Each case is written twice, with frames prepared one by
 * one and then on threads, and both files must be identical. The first file is then read back for
 * rectangles, disposal and composed pixels.
 */
#include <gtest/gtest.h>

#include <future>
#include <tuple>
#include <vector>

#include "common/gif_reader.h"
#include "common/test_paths.h"
#include "gif/frame_encoder.h"
#include "quant/colormap.h"

namespace gifapi {
namespace {

constexpr uint32_t kRed = 0xFFFF0000u;

struct Dot {
  int x, y;
};

// A flattened frame: red at the dots, transparent elsewhere.
ArgbBuffer Frame(int w, int h, const std::vector<Dot>& dots) {
  ArgbBuffer b = ArgbBuffer::Allocate(w, h);
  // Clears every pixel explicitly, so the result doesn't depend on what a new buffer holds. Dots
  // must lie inside the frame, as they are written without a check.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.Row(y)[x] = 0;
  for (const Dot& d : dots) b.Row(d.y)[d.x] = kRed;
  return b;
}

// Both corners are included: (12, 5) to (14, 6) gives 3 x 2 = 6 dots.
std::vector<Dot> Square(int x0, int y0, int x1, int y1) {
  std::vector<Dot> dots;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) dots.push_back({x, y});
  return dots;
}

std::vector<Dot> Join(std::vector<Dot> a, const std::vector<Dot>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Which rectangle each frame covers and how it is disposed of: the frame
// before a pixel turns transparent clears the box of its own rectangle and
// that pixel; every other frame keeps what it drew. The composed frames show
// exactly the opaque pixels of the input.
TEST(TransparentFrames, ClearOnlyBeforePixelsTurnTransparent) {
  // Stands in for the previous frame of the first one, which has none.
  static const ArgbBuffer kNone;
  using Rect = std::tuple<int, int, int, int, int>;  // left, top, width, height, disposal
  struct Case {
    const char* name;
    int screenW, screenH;
    std::vector<ArgbBuffer> frames;
    std::vector<Rect> rects;
  } cases[] = {
      {"shapes only appear: nothing is cleared",
       16,
       8,
       [] {
         // The second frame's rectangle holds only the new dot; the one at (1, 1) is still on
         // screen and isn't drawn again.
         std::vector<ArgbBuffer> f;
         f.push_back(Frame(16, 8, {{1, 1}}));
         f.push_back(Frame(16, 8, {{1, 1}, {5, 6}}));
         return f;
       }(),
       {{1, 1, 1, 1, 1}, {5, 6, 1, 1, 1}}},
      {"a square vanishes away from the last change",
       16,
       8,
       [] {
         // The second frame changes only (2, 1), but the square is gone in the third, so its
         // rectangle grows to x 2..14 and y 1..6, 13 x 6, with disposal 2. Clearing that box also
         // wipes (2, 1), which the third frame has to draw again, while (1, 1) lies outside and
         // stays.
         std::vector<ArgbBuffer> f;
         f.push_back(Frame(16, 8, Join({{1, 1}}, Square(12, 5, 14, 6))));
         f.push_back(Frame(16, 8, Join({{1, 1}, {2, 1}}, Square(12, 5, 14, 6))));
         f.push_back(Frame(16, 8, {{1, 1}, {2, 1}}));
         return f;
       }(),
       {{1, 1, 14, 6, 1}, {2, 1, 13, 6, 2}, {2, 1, 1, 1, 1}}},
      {"empty first frame, then everything gone after a dot",
       8,
       6,
       [] {
         // A frame with nothing to draw is still written, as one pixel at the origin, so that its
         // time isn't lost.
         std::vector<ArgbBuffer> f;
         f.push_back(Frame(8, 6, {}));
         f.push_back(Frame(8, 6, {{3, 2}}));
         f.push_back(Frame(8, 6, {}));
         f.push_back(Frame(8, 6, {}));
         return f;
       }(),
       {{0, 0, 1, 1, 1}, {3, 2, 1, 1, 2}, {0, 0, 1, 1, 1}, {0, 0, 1, 1, 1}}},
      {"a smaller frame: the screen around it turns transparent",
       8,
       6,
       [] {
         // Pixels beyond the smaller frame count as transparent, so the first frame clears the
         // whole screen and the 4 x 3 part is drawn anew.
         std::vector<ArgbBuffer> f;
         f.push_back(Frame(8, 6, Square(0, 0, 7, 5)));
         f.push_back(Frame(4, 3, Square(0, 0, 3, 2)));
         return f;
       }(),
       {{0, 0, 8, 6, 2}, {0, 0, 4, 3, 1}}},
      {"a dot moves: each frame clears the one before",
       8,
       4,
       [] {
         std::vector<ArgbBuffer> f;
         f.push_back(Frame(8, 4, {{1, 1}}));
         f.push_back(Frame(8, 4, {{3, 1}}));
         f.push_back(Frame(8, 4, {{5, 1}}));
         return f;
       }(),
       {{1, 1, 1, 1, 2}, {3, 1, 1, 1, 2}, {5, 1, 1, 1, 1}}},
  };
  ColormapPtr palette = NewColormap(1);
  palette->palette[0].color = {1, 1, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = dir / "out.gif";
    {
      GifWriter writer;
      ASSERT_TRUE(writer.Open(test::U16(path), c.screenW, c.screenH, *palette, 0).ok());
      // Declared after the writer and so destroyed before it: the last frame is still written to
      // an open file.
      FrameSequence sequence(writer);
      for (size_t i = 0; i < c.frames.size(); ++i) {
        EXPECT_TRUE(sequence
                        .Put(PrepareFrame(c.frames[i], i == 0 ? kNone : c.frames[i - 1], 500000, *palette, c.screenW,
                                          c.screenH, FrameKind::kTransparent))
                        .ok());
      }
    }  // the last frame is written when the sequence goes
    // The same frames prepared at once, each on a thread of its own, and put
    // in order: the same file.
    const auto pooledPath = dir / "pooled.gif";
    {
      GifWriter writer;
      ASSERT_TRUE(writer.Open(test::U16(pooledPath), c.screenW, c.screenH, *palette, 0).ok());
      std::vector<std::future<PreparedFrame>> prepared;
      for (size_t i = 0; i < c.frames.size(); ++i) {
        // The index is captured by value because the loop moves on while the thread runs.
        // Preparing needs only the two inputs, not the result for an earlier frame, so the threads
        // may finish in any order.
        prepared.push_back(std::async(std::launch::async, [&, i] {
          return PrepareFrame(c.frames[i], i == 0 ? kNone : c.frames[i - 1], 500000, *palette, c.screenW, c.screenH,
                              FrameKind::kTransparent);
        }));
      }
      FrameSequence sequence(writer);
      // Waits for the frames in sequence order, whichever thread is done first.
      for (auto& frame : prepared) EXPECT_TRUE(sequence.Put(frame.get()).ok());
    }
    EXPECT_EQ(test::ReadFileBytes(pooledPath), test::ReadFileBytes(path));
    const auto gif = test::ReadGif(path);
    ASSERT_TRUE(gif);
    // Must hold before the loop below, which uses one index for both the frames and the expected
    // rectangles.
    ASSERT_EQ(gif->frames.size(), c.rects.size());
    const auto shown = test::CompositeFrames(*gif);
    for (size_t i = 0; i < c.rects.size(); ++i) {
      const test::GifFrame& f = gif->frames[i];
      EXPECT_EQ(std::make_tuple(f.left, f.top, f.width, f.height, f.disposal), c.rects[i]) << "frame " << i;
      EXPECT_EQ(f.transparentIndex, 255);
      // The duration 500000 passed to PrepareFrame comes out as 5 of the GIF's hundredths of a
      // second.
      EXPECT_EQ(f.delay, 5);
      for (int y = 0; y < c.screenH; ++y)
        for (int x = 0; x < c.screenW; ++x) {
          const ArgbBuffer& in = c.frames[i];
          // The bounds are tested first, so a pixel outside a smaller input is never read and is
          // expected to be transparent.
          const bool opaque = x < in.width && y < in.height && in.Row(y)[x] != 0;
          // Composed frames are rows of screen width with four bytes a pixel, red first and alpha
          // last.
          const uint8_t* p = &shown[i][(static_cast<size_t>(y) * c.screenW + x) * 4];
          EXPECT_EQ(p[3] != 0, opaque) << "frame " << i << " at " << x << "," << y;
          if (opaque) {
            EXPECT_EQ(p[0], 255);
          }
        }
    }
  }
}

}  // namespace
}  // namespace gifapi
