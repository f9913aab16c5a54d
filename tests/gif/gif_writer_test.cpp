/*
 * Checks the GIF writer by the bytes it leaves on disk. Most tests open a writer on a file in a
 * temporary directory, put frames, close it, and only then read the file back, since the trailer
 * is written on closing. The bytes are compared with a head built by hand, with image data that
 * giflib makes from the same indices, and with what a separate reader parses. The offsets rest on
 * a fixed layout: an 800-byte head, then for each frame an 8-byte control block, a 10-byte
 * descriptor and its image data, then one trailer byte.
 */
#include "gif/gif_writer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/gif_reader.h"
#include "common/test_paths.h"

namespace gifapi {
namespace {

using test::ReadFileBytes;
using test::ReadGif;
using test::TempDir;
using test::U16;

// Sizes the colormap to the list, so the index stays in range. Colours are alpha, red, green, blue
// with alpha already multiplied in, and an entry's place in the list is its index in the GIF.
ColormapPtr MakePalette(std::initializer_list<FloatPixel> colors) {
  ColormapPtr map = NewColormap(static_cast<uint32_t>(colors.size()));
  uint32_t i = 0;
  for (const FloatPixel& c : colors) map->palette[i++].color = c;
  return map;
}

// A channel is divided by alpha, multiplied by 256, truncated and held to 0..255: 0.996 gives
// 254.976 and so 254, while 1.0 gives 256 and so 255. Below an alpha of 1/256 the colour becomes
// black instead of being divided by a tiny number.
TEST(GifColorTest, ConvertsPremultipliedFloatsByTimes256) {
  struct Case {
    FloatPixel in;
    GifColor out;
  } cases[] = {
      {{1, 0.5f, 0.997f, 0.996f}, {128, 255, 254}},
      {{0.5f, 0.25f, 0.5f, 0.0f}, {128, 255, 0}},       // divided by alpha first
      {{0.00390625f, 0.00390625f, 0, 0}, {255, 0, 0}},  // alpha exactly 1/256 still counts
      {{0.0039f, 0.0039f, 0.0039f, 0.0039f}, {0, 0, 0}},
      {{0, 0, 0, 0}, {0, 0, 0}},
      {{1, -0.2f, 1.5f, 0.001f}, {0, 255, 0}},  // 0.256 truncates to 0
      {{1, 1.0f / 255, 254.0f / 255, 0.0039f}, {1, 254, 0}},
  };
  for (const Case& c : cases) {
    const GifColor got = ToGifColor(c.in);
    EXPECT_EQ(got.red, c.out.red) << c.in.a << " " << c.in.r;
    EXPECT_EQ(got.green, c.out.green) << c.in.a << " " << c.in.g;
    EXPECT_EQ(got.blue, c.out.blue) << c.in.a << " " << c.in.b;
  }
}

// The head is fixed byte for byte: 13 bytes of screen, the 768-byte table,
// 19 bytes of loop block.
std::vector<uint8_t> ExpectedHead(int width, int height, const std::vector<GifColor>& colors, int loop) {
  std::vector<uint8_t> h = {'G', 'I', 'F', '8', '9', 'a'};
  // Sizes are stored low byte first: 300 is 0x012C and becomes 2C 01, 513 is 0x0201 and becomes 01
  // 02.
  h.insert(h.end(), {uint8_t(width & 0xFF), uint8_t(width >> 8), uint8_t(height & 0xFF), uint8_t(height >> 8)});
  // The packed byte 0xF7 announces a global table of 256 entries, which is why the table below has
  // that length however few colours are given.
  h.insert(h.end(), {0xF7, 0x00, 0x00});
  for (int i = 0; i < 256; ++i) {
    const GifColor c = i < static_cast<int>(colors.size()) ? colors[static_cast<size_t>(i)] : GifColor{};
    h.insert(h.end(), {c.red, c.green, c.blue});
  }
  h.insert(h.end(), {0x21, 0xFF, 0x0B});
  for (char ch : std::string("NETSCAPE2.0")) h.push_back(static_cast<uint8_t>(ch));
  // Only the low 16 bits of the loop count fit: 300 becomes 2C 01, and 65536 becomes 00 00, the
  // same as a count of 0.
  h.insert(h.end(), {0x03, 0x01, uint8_t(loop & 0xFF), uint8_t((loop >> 8) & 0xFF), 0x00});
  return h;
}

// The palette's second entry has an alpha of 0.002, under 1/256, so black is expected there; the
// third divides by 0.5, so 0.25, 0.125 and 0.5 become 128, 64 and 255.
TEST(GifWriterTest, HeadIs800BytesForAnyPaletteAndLoopCount) {
  struct Case {
    int loop;
    uint8_t low, high;
  } cases[] = {{300, 0x2C, 0x01}, {65536, 0x00, 0x00}, {65535, 0xFF, 0xFF}, {0, 0, 0}};
  const ColormapPtr palette =
      MakePalette({{1, 0.5f, 0.997f, 0.996f}, {0.002f, 0.002f, 0.002f, 0.002f}, {0.5f, 0.25f, 0.125f, 0.5f}});
  const std::vector<GifColor> colors = {{128, 255, 254}, {0, 0, 0}, {128, 64, 255}};
  TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir / "head.gif";
    GifWriter writer;
    ASSERT_TRUE(writer.Open(U16(path), 300, 513, *palette, c.loop).ok());
    EXPECT_TRUE(writer.IsOpen());
    EXPECT_EQ(writer.ScreenWidth(), 300);
    EXPECT_EQ(writer.ScreenHeight(), 513);
    EXPECT_TRUE(writer.Close().ok());
    EXPECT_FALSE(writer.IsOpen());
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 801u);  // head and trailer
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 800), ExpectedHead(300, 513, colors, c.loop));
    // The loop block starts at 13 + 768 = 781 and its count follows 16 bytes later. Comparing with
    // literal bytes keeps this check independent of the arithmetic in ExpectedHead.
    EXPECT_EQ(bytes[797], c.low);
    EXPECT_EQ(bytes[798], c.high);
    EXPECT_EQ(bytes[800], 0x3B);
  }
}

TEST(GifWriterTest, FramesCarryControlBlockRectangleAndIndices) {
  TempDir dir;
  const auto path = dir / "frames.gif";
  const ColormapPtr palette = MakePalette({{1, 1, 0, 0}, {1, 0, 1, 0}});
  // Index 255 is used although the palette has two colours: it is the transparent index, and the
  // writer must pass it through unchanged.
  const std::vector<uint8_t> first = {0, 1, 1, 0, 1, 0, 0, 1, 255, 255, 1, 0};  // 4 x 3
  const std::vector<uint8_t> second = {7, 255};                                 // 1 x 2
  {
    GifWriter writer;
    ASSERT_TRUE(writer.Open(U16(path), 10, 8, *palette, 0).ok());
    // The delay 258 is 0x0102, so its two bytes differ and a swapped order would show up in the
    // control block as 01 02 instead of 02 01.
    EXPECT_TRUE(writer.PutFrame(first.data(), 0, 0, 4, 3, 258).ok());
    EXPECT_TRUE(writer.PutFrame(second.data(), 6, 5, 1, 2, 0).ok());
    // The destructor closes the stream with its trailer.
  }
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  // Must stop the test when the file is short, because the iterators below reach up to offset 819.
  ASSERT_GT(bytes.size(), 820u);
  // Control block, descriptor and the code size 8 that opens the image data: 8 + 10 + 1 = 19
  // bytes.
  const std::vector<uint8_t> frameHead = {0x21, 0xF9, 0x04, 0x01, 0x02, 0x01, 0xFF, 0x00, 0x2C, 0,
                                          0,    0,    0,    4,    0,    3,    0,    0x00, 0x08};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 800, bytes.begin() + 800 + 19), frameHead);
  EXPECT_EQ(bytes.back(), 0x3B);

  const auto gif = ReadGif(path);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->version, "GIF89a");
  EXPECT_EQ(gif->width, 10);
  EXPECT_EQ(gif->height, 8);
  EXPECT_EQ(gif->loopCount, 0);
  ASSERT_EQ(gif->globalColors.size(), 256u);
  EXPECT_EQ(gif->globalColors[1], (test::GifRgb{0, 255, 0}));
  ASSERT_EQ(gif->frames.size(), 2u);
  const test::GifFrame& f0 = gif->frames[0];
  EXPECT_TRUE(f0.hasControl);
  EXPECT_EQ(f0.control, (std::array<uint8_t, 4>{0x01, 0x02, 0x01, 0xFF}));
  EXPECT_EQ(f0.delay, 258);
  EXPECT_EQ(f0.transparentIndex, 255);
  EXPECT_EQ(std::tie(f0.left, f0.top, f0.width, f0.height), std::make_tuple(0, 0, 4, 3));
  EXPECT_FALSE(f0.interlaced);
  EXPECT_TRUE(f0.localColors.empty());
  EXPECT_EQ(f0.indices, first);
  const test::GifFrame& f1 = gif->frames[1];
  EXPECT_EQ(f1.control, (std::array<uint8_t, 4>{0x01, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(std::tie(f1.left, f1.top, f1.width, f1.height), std::make_tuple(6, 5, 1, 2));
  EXPECT_EQ(f1.indices, second);
}

// What giflib's own line writer makes of a frame of 8-bit values: its code
// size and sub-blocks with their end.
std::vector<uint8_t> GiflibImageData(const std::vector<uint8_t>& indices, int width, int height) {
  // The write callback is a plain function pointer and can't capture, so it reaches the buffer
  // through this static. Calls must therefore not overlap, and each call points it at its own
  // buffer before giflib writes anything.
  static std::vector<uint8_t>* sink = nullptr;
  std::vector<uint8_t> bytes;
  sink = &bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(
      nullptr,
      [](GifFileType*, const GifByteType* data, int n) {
        sink->insert(sink->end(), data, data + n);
        return n;
      },
      &error);
  std::vector<GifColorType> colors(256);
  ColorMapObject map{256, 8, false, colors.data()};
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, &map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
  // giflib writes the code size as the last step of the image descriptor, so the newest byte is
  // already the first one wanted.
  const size_t start = bytes.size() - 1;  // the code size
  for (int y = 0; y < height; ++y) {
    EXPECT_EQ(EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + y * width), width), GIF_OK);
  }
  // Taken before the file is closed, as closing appends a trailer that isn't part of the image
  // data. The last line has by then flushed the final code and the empty end block.
  const size_t end = bytes.size();
  EGifCloseFile(gif, &error);
  return {bytes.begin() + static_cast<ptrdiff_t>(start), bytes.begin() + static_cast<ptrdiff_t>(end)};
}

// Frames that are not optimized carry exactly the image data giflib's line
// writer makes: noise, runs, few values, one pixel, and frames long enough to
// fill the table many times.
TEST(GifWriterTest, FrameImageDataIsGiflibsOwn) {
  TempDir dir;
  const auto path = dir / "frames.gif";
  // The fixed seed gives the same frames on every run, so a failure can be repeated.
  std::mt19937 random(5);
  struct Frame {
    int width, height;
    std::vector<uint8_t> indices;
  };
  std::vector<Frame> frames;
  for (const auto& [width, height] : {std::pair{1, 1}, {7, 3}, {301, 50}, {540, 303}}) {
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
      for (size_t i = 0; i < indices.size(); ++i) {
        const uint32_t v = random();
        // The four kinds are noise, runs of 37 equal values, the values 0 to 4, and mostly 255
        // with about one pixel in 16 a multiple of 16.
        indices[i] = static_cast<uint8_t>(kind == 0 ? v : kind == 1 ? i / 37 : kind == 2 ? v % 5 : (v % 16 ? 255 : v));
      }
      frames.push_back({width, height, std::move(indices)});
    }
  }
  const ColormapPtr palette = MakePalette({{1, 1, 0, 0}, {1, 0, 1, 0}});
  {
    GifWriter writer;
    ASSERT_TRUE(writer.Open(U16(path), 540, 303, *palette, 0).ok());
    for (const Frame& f : frames) ASSERT_TRUE(writer.PutFrame(f.indices.data(), 0, 0, f.width, f.height, 5).ok());
    ASSERT_TRUE(writer.Close().ok());
  }
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  // No frame offsets are stored, so the walk steps over each frame by the length of giflib's data;
  // a frame of another length also puts the following ones out of step.
  size_t at = 800;
  for (const Frame& f : frames) {
    SCOPED_TRACE(::testing::Message() << f.width << "x" << f.height << " at " << at);
    at += 8 + 10;  // control block, descriptor
    const std::vector<uint8_t> data = GiflibImageData(f.indices, f.width, f.height);
    ASSERT_LE(at + data.size(), bytes.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + static_cast<ptrdiff_t>(at)));
    at += data.size();
  }
  // Only the trailer may remain after the last frame.
  EXPECT_EQ(at + 1, bytes.size());
}

TEST(GifWriterTest, TruncatesAnExistingFile) {
  TempDir dir;
  const auto path = dir / "old.gif";
  {
    std::ofstream out(path, std::ios::binary);
    // Longer than the 801 bytes of a GIF without frames, so leftovers of the old file would show
    // in the size.
    out << std::string(5000, 'x');
  }
  const ColormapPtr palette = MakePalette({{1, 1, 1, 1}});
  GifWriter writer;
  ASSERT_TRUE(writer.Open(U16(path), 1, 1, *palette, 0).ok());
  EXPECT_TRUE(writer.Close().ok());
  EXPECT_TRUE(writer.Close().ok());  // a second close does nothing
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 801u);
  EXPECT_EQ(bytes[0], 'G');
  EXPECT_EQ(bytes[13], 255);  // white from the palette, not the old 'x'
}

TEST(GifWriterTest, UncreatableFileLeavesTheWriterClosed) {
  TempDir dir;
  const ColormapPtr palette = MakePalette({{1, 1, 1, 1}});
  GifWriter writer;
  // The parent directory doesn't exist, so the file can't be created; the last check makes sure
  // that Open doesn't create the directory either.
  const Status opened = writer.Open(U16(dir / "missing" / "out.gif"), 4, 4, *palette, 0);
  EXPECT_EQ(opened.code(), ErrorCode::kCannotWrite);
  // The path as the platform writes it (a backslash on Windows).
  EXPECT_NE(opened.message().find((std::filesystem::path("missing") / "out.gif").string() + ": "), std::string::npos)
      << opened.message();
  EXPECT_FALSE(writer.IsOpen());
  const uint8_t index = 0;
  // After a failed Open, putting a frame must report failure, while closing still succeeds because
  // there is nothing to finish.
  EXPECT_FALSE(writer.PutFrame(&index, 0, 0, 1, 1, 5).ok());
  EXPECT_TRUE(writer.Close().ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace gifapi
