/*
 * Checks how WriteFrame puts frames into a GIF: the first whole, later ones of the same size as
 * the rectangle that changed, with unchanged pixels transparent. Encode writes a list of frames to
 * a temporary file through GifWriter, passing the frame before as the reference, and reads the
 * file back. The tests then compare rectangles, control bytes and indices with what the remapper
 * and the difference mask give for the same pixels. DelayOf is checked on its own.
 */
#include "gif/frame_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/gif_reader.h"
#include "common/test_paths.h"
#include "gif/difference_mask.h"
#include "quant/remap_dithered.h"

namespace gifapi {
namespace {

using test::GifFrame;
using test::GifImage;

uint32_t Bgra(int r, int g, int b) {
  return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16 | 0xFF000000u;
}

// A deterministic picture of the palette's colours.
ArgbBuffer Picture(int32_t w, int32_t h, int seed) {
  static const uint32_t kColors[] = {Bgra(255, 0, 0), Bgra(0, 255, 0), Bgra(0, 0, 255), Bgra(255, 255, 255)};
  ArgbBuffer b = ArgbBuffer::Allocate(w, h);
  // Blocks of 3 by 2 pixels step through the four colours. Seeds that differ by one give another
  // colour at every pixel, so big and big2 below agree nowhere.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.Row(y)[x] = kColors[static_cast<size_t>((x / 3 + y / 2 + seed) % 4)];
  return b;
}

ArgbBuffer Copy(const ArgbBuffer& src) {
  ArgbBuffer b = ArgbBuffer::Allocate(src.width, src.height);
  for (int32_t y = 0; y < src.height; ++y) std::copy_n(src.Row(y), src.width, b.Row(y));
  return b;
}

// The rectangle must lie inside src, as nothing is checked here. Expected indices come from
// remapping the crop itself, because dithering can make a pixel depend on its neighbours.
ArgbBuffer CropOf(const ArgbBuffer& src, int32_t left, int32_t top, int32_t w, int32_t h) {
  ArgbBuffer b = ArgbBuffer::Allocate(w, h);
  for (int32_t y = 0; y < h; ++y) std::copy_n(src.Row(top + y) + left, w, b.Row(y));
  return b;
}

// What the remapper makes of (part of) a frame: the reference for the
// indices the encoder writes, whichever remapper is linked.
std::vector<uint8_t> Remapped(const ArgbBuffer& image, const Colormap& palette) {
  IndexBuffer out = IndexBuffer::Allocate(image.width, image.height);
  RemapDithered(image, out, palette);
  return std::vector<uint8_t>(out.pixels.get(), out.pixels.get() + static_cast<size_t>(image.width) * image.height);
}

class FrameEncoderTest : public ::testing::Test {
 protected:
  // FloatPixel lists alpha first, so the entries are red, green, blue and white, the colours
  // Picture draws. With four entries, index 255 is free to mean transparent.
  FrameEncoderTest() : palette_(NewColormap(4)) {
    const FloatPixel colors[] = {{1, 1, 0, 0}, {1, 0, 1, 0}, {1, 0, 0, 1}, {1, 1, 1, 1}};
    for (uint32_t i = 0; i < 4; ++i) palette_->palette[i].color = colors[i];
  }

  // Encodes the frames in order against each other, as a driver does, with
  // the given screen and durations, and reads the file back.
  GifImage Encode(const std::vector<const ArgbBuffer*>& frames, int32_t screenW, int32_t screenH,
                  const std::vector<int64_t>& durations) {
    const auto path = dir_ / "out.gif";
    {
      // The inner block ends the writer's life before the file is read, as there is no Close call
      // here to finish it.
      GifWriter writer;
      EXPECT_TRUE(writer.Open(test::U16(path), screenW, screenH, *palette_, 0).ok());
      ArgbBuffer none;
      for (size_t i = 0; i < frames.size(); ++i) {
        // The first frame gets an empty buffer as its predecessor and so goes out whole. Later
        // ones are compared with the source picture before them, not with its dithered result.
        EXPECT_TRUE(WriteFrame(writer, *frames[i], i == 0 ? none : *frames[i - 1], durations[i], *palette_).ok());
      }
    }
    auto gif = test::ReadGif(path);
    EXPECT_TRUE(gif);
    return gif ? *gif : GifImage{};
  }

  test::TempDir dir_;
  ColormapPtr palette_;
};

std::tuple<int, int, int, int> RectOf(const GifFrame& f) { return {f.left, f.top, f.width, f.height}; }

// The duration is divided by 100,000, cut towards zero and kept to 16 bits: 65,543 hundredths wrap
// to 7, and -2.5 becomes -2, stored as 65534. No remainder is carried to the next frame, unlike in
// DelayClock.
TEST(DelayTest, HundredthsTruncatedToSixteenBits) {
  struct Case {
    int64_t duration;
    uint16_t delay;
  } cases[] = {{666666, 6},
               {500000, 5},
               {99999, 0},
               {0, 0},
               {1428571, 14},
               {25800000, 258},
               {int64_t{65536 + 7} * 100000, 7},
               {-250000, 65534}};
  for (const Case& c : cases) EXPECT_EQ(DelayOf(c.duration), c.delay) << c.duration;
}

TEST_F(FrameEncoderTest, FirstFrameWholeThenChangedRectThenOnePixelForNoChange) {
  const ArgbBuffer first = Picture(24, 16, 0);
  ArgbBuffer second = Copy(first);
  // Two blocks of changes, unchanged pixels between them, and a one-level
  // drift that does not count.
  auto change = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x)
        second.Row(y)[x] = first.Row(y)[x] == Bgra(0, 0, 255) ? Bgra(255, 0, 0) : Bgra(0, 0, 255);
  };
  // Together the two blocks span x 2 to 14 and y 3 to 11, which gives the 13 by 9 rectangle at (2,
  // 3) expected below.
  change(2, 5, 3, 5);
  change(10, 14, 8, 11);
  second.Row(4)[3] = first.Row(4)[3];  // ringed by changes: becomes one
  // Flipping the lowest bit of blue moves it by one level, within the tolerance. Were it counted,
  // the rectangle would reach (20, 15).
  second.Row(15)[20] =
      Bgra(first.Row(15)[20] >> 16 & 0xFF, first.Row(15)[20] >> 8 & 0xFF, (first.Row(15)[20] & 0xFF) ^ 1);
  const ArgbBuffer third = Copy(second);

  const GifImage gif = Encode({&first, &second, &third}, 24, 16, {500000, 666666, 99999});
  ASSERT_EQ(gif.frames.size(), 3u);

  const GifFrame& f0 = gif.frames[0];
  EXPECT_EQ(RectOf(f0), std::make_tuple(0, 0, 24, 16));
  // The control bytes are the flags with the transparency bit set, the delay with its low byte
  // first, and the transparent index 255.
  EXPECT_EQ(f0.control, (std::array<uint8_t, 4>{0x01, 5, 0, 0xFF}));
  EXPECT_EQ(f0.indices, Remapped(first, *palette_));
  EXPECT_EQ(std::count(f0.indices.begin(), f0.indices.end(), 255), 0);

  const GifFrame& f1 = gif.frames[1];
  ChangeRect rect;
  const DifferenceMask mask = MakeDifferenceMask(second, first, rect);
  const int w = rect.right - rect.left + 1;
  const int h = rect.bottom - rect.top + 1;
  EXPECT_EQ(RectOf(f1), std::make_tuple(2, 3, 13, 9));
  EXPECT_EQ(RectOf(f1), std::make_tuple(rect.left, rect.top, w, h));
  ASSERT_EQ(f1.indices.size(), 13u * 9u);
  EXPECT_NE(f1.indices[1 * 13 + 1], 255);  // (3, 4): ringed, so written
  EXPECT_EQ(f1.indices[3 * 13 + 5], 255);  // (7, 6): between the blocks
  EXPECT_EQ(f1.control, (std::array<uint8_t, 4>{0x01, 6, 0, 0xFF}));
  // The expected indices start as the remapped crop, then entries the mask marks unchanged become
  // 255. The mask spans the 24-pixel-wide frame while the crop is w wide, hence the two index
  // formulas.
  std::vector<uint8_t> expected = Remapped(CropOf(second, rect.left, rect.top, w, h), *palette_);
  int transparent = 0;
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j)
      if (mask[static_cast<size_t>((rect.top + i) * 24 + rect.left + j)] == kMaskUnchanged) {
        expected[static_cast<size_t>(i * w + j)] = 255;
        ++transparent;
      }
  EXPECT_GT(transparent, 0);
  EXPECT_EQ(f1.indices, expected);

  const GifFrame& f2 = gif.frames[2];
  // A frame equal to its predecessor is still written, as one transparent pixel at the origin, so
  // its delay keeps a place in the file.
  EXPECT_EQ(RectOf(f2), std::make_tuple(0, 0, 1, 1));
  EXPECT_EQ(f2.indices, std::vector<uint8_t>{255});
  EXPECT_EQ(f2.control, (std::array<uint8_t, 4>{0x01, 0, 0, 0xFF}));
}

TEST_F(FrameEncoderTest, OneChangedPixelIsAOnePixelImageAtItsPlace) {
  const ArgbBuffer first = Picture(64, 48, 1);
  ArgbBuffer second = Copy(first);
  second.Row(7)[5] = first.Row(7)[5] == Bgra(0, 255, 0) ? Bgra(255, 0, 0) : Bgra(0, 255, 0);
  const GifImage gif = Encode({&first, &second}, 64, 48, {500000, 500000});
  ASSERT_EQ(gif.frames.size(), 2u);
  EXPECT_EQ(RectOf(gif.frames[1]), std::make_tuple(5, 7, 1, 1));
  EXPECT_EQ(gif.frames[1].indices, Remapped(CropOf(second, 5, 7, 1, 1), *palette_));
}

TEST_F(FrameEncoderTest, FramesOfAnotherSizeAreWrittenWholeWithinTheScreen) {
  // Screen 20 x 12; frames kept at their own sizes, as on a direct path.
  const ArgbBuffer big = Picture(30, 16, 0);   // larger: clipped to the screen
  const ArgbBuffer big2 = Picture(30, 16, 1);  // same size: changes beyond the screen are dropped
  const ArgbBuffer small = Picture(8, 5, 2);   // smaller: whole at (0, 0)
  const ArgbBuffer screen = Picture(20, 12, 3);
  const GifImage gif = Encode({&big, &big2, &small, &screen}, 20, 12, {500000, 500000, 500000, 500000});
  ASSERT_EQ(gif.frames.size(), 4u);
  EXPECT_EQ(RectOf(gif.frames[0]), std::make_tuple(0, 0, 20, 12));
  EXPECT_EQ(gif.frames[0].indices, Remapped(CropOf(big, 0, 0, 20, 12), *palette_));
  const GifFrame& clipped = gif.frames[1];
  EXPECT_LE(clipped.left + clipped.width, 20);
  EXPECT_LE(clipped.top + clipped.height, 12);
  // No mask can be made between frames of different sizes, so small goes out whole after big2,
  // without transparent pixels, and screen does so after small.
  EXPECT_EQ(RectOf(gif.frames[2]), std::make_tuple(0, 0, 8, 5));
  EXPECT_EQ(gif.frames[2].indices, Remapped(small, *palette_));
  EXPECT_EQ(std::count(gif.frames[2].indices.begin(), gif.frames[2].indices.end(), 255), 0);
  EXPECT_EQ(RectOf(gif.frames[3]), std::make_tuple(0, 0, 20, 12));
}

// The changed pixel (25, 14) lies right of and below the 20 by 12 screen, so clipping leaves
// nothing and the frame is written as if unchanged.
TEST_F(FrameEncoderTest, ChangesOnlyBeyondTheScreenGiveOnePixelFrame) {
  const ArgbBuffer first = Picture(30, 16, 0);
  ArgbBuffer second = Copy(first);
  second.Row(14)[25] = first.Row(14)[25] == Bgra(0, 255, 0) ? Bgra(255, 0, 0) : Bgra(0, 255, 0);
  const GifImage gif = Encode({&first, &second}, 20, 12, {500000, 500000});
  ASSERT_EQ(gif.frames.size(), 2u);
  EXPECT_EQ(RectOf(gif.frames[1]), std::make_tuple(0, 0, 1, 1));
  EXPECT_EQ(gif.frames[1].indices, std::vector<uint8_t>{255});
}

// The status is ok although nothing was written, so a caller that needs to know has to ask
// IsOpen().
TEST_F(FrameEncoderTest, NothingIsWrittenWithoutAnOpenStream) {
  GifWriter writer;
  const ArgbBuffer frame = Picture(4, 4, 0);
  EXPECT_TRUE(WriteFrame(writer, frame, ArgbBuffer{}, 500000, *palette_).ok());
  EXPECT_FALSE(writer.IsOpen());
}

}  // namespace
}  // namespace gifapi
