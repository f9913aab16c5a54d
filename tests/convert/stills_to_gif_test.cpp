// Still images to GIF end to end: images written as PNG files here, the GIF
// read back with giflib's decoder.
#include "convert/stills_to_gif.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "convert/test_host.h"
#include "source/load_image_file.h"

namespace gifapi {
namespace {

using test::GifImage;
using test::ReadGif;
using test::TempDir;
using test::U16;

using Rgba = std::vector<uint8_t>;

// A picture of gradients that differs with `seed`; a few thousand colours
// keep the palette search quick.
Rgba Photo(int w, int h, int seed) {
  // Widening the width to size_t first makes the whole product run in size_t instead of int.
  Rgba p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      // Masking with 0xF0 leaves 16 levels in a channel, so at most 4096 colours in the picture.
      // The lower bound of 1 keeps a picture one pixel wide or high from dividing by zero.
      q[0] = static_cast<uint8_t>((x * 255 / std::max(1, w - 1)) & 0xF0);
      q[1] = static_cast<uint8_t>((y * 255 / std::max(1, h - 1)) & 0xF0);
      // Only blue depends on the seed. The remainder is taken before the mask: at the top left
      // corner seed 1 gives 40, masked to 32, and seed 2 gives 80, which the mask leaves as it is.
      q[2] = static_cast<uint8_t>(((x + y) / 4 + seed * 40) % 256 & 0xF0);
      q[3] = 255;
    }
  return p;
}

// The defaulted comparison lets whole call lists be checked against expected ones in one
// EXPECT_EQ.
struct Progress {
  int32_t step, totalStep, progress, total;
  bool operator==(const Progress&) const = default;
};

// The callback has no user pointer: it reports to these.
std::vector<Progress> gCalls;
int gStopAtCall = -1;  // index into gCalls, -1 never

std::function<void()> gAtWritingStart;  // run as the writing stage starts

// Each call is stored before anything else happens, so a call that stops the conversion is still
// the last entry of gCalls.
int32_t GIFAPI_CALL Record(int32_t step, int32_t totalStep, int32_t progress, int32_t total) {
  gCalls.push_back({step, totalStep, progress, total});
  // The hook runs inside the callback, so the conversion goes on only after it has returned.
  if (step == 1 && progress == 0 && gAtWritingStart) gAtWritingStart();
  // The call just stored has index size - 1. That is never negative, so -1 in gStopAtCall matches
  // no call; 0 asks the conversion to stop.
  return static_cast<int>(gCalls.size()) - 1 == gStopAtCall ? 0 : 1;
}

// Writes PNG inputs into a temporary folder, converts them with host_ as the source of options and
// the receiver of progress, and reads the result back. A test changes host_ or the globals above
// before it calls Convert.
class StillsToGifTest : public ::testing::Test {
 protected:
  // The globals outlive the fixture, which is made anew for each test. Without this reset, calls,
  // a stop index or a hook left by a test that ended early would reach the next one.
  void SetUp() override {
    gCalls.clear();
    gStopAtCall = -1;
    gAtWritingStart = nullptr;
    host_.callback = Record;
  }

  std::u16string Png(const std::string& name, int w, int h, int seed) { return Png(name, w, h, Photo(w, h, seed)); }
  std::u16string Png(const std::string& name, int w, int h, const Rgba& rgba) {
    EXPECT_TRUE(test::WritePng(dir_ / name, w, h, rgba, false));
    return U16(dir_ / name);
  }

  // The converter is new on each call, so nothing of it carries over between two conversions in
  // one test. The options in host_ and the calls in gCalls do carry over.
  int32_t Convert(const std::vector<std::u16string>& inputs) {
    StillsToGif converter;
    converter.inputs = inputs;
    return test::AsResult(converter.Convert(U16(out_), host_, host_));
  }

  GifImage Output() {
    auto gif = ReadGif(out_);
    EXPECT_TRUE(gif) << "no readable GIF at " << out_;
    // An empty image stands in for an unreadable file, so the caller's own checks fail instead of
    // an empty optional being dereferenced.
    return gif ? *gif : GifImage{};
  }

  // Must stay above out_, whose initializer uses it: members are initialized in the order of their
  // declaration.
  TempDir dir_;
  std::filesystem::path out_ = dir_ / "out.gif";
  test::TestHost host_;
};

// The order is left, top, width, height, the same as in the expected rectangles of the tables
// below.
std::tuple<int, int, int, int> RectOf(const test::GifFrame& f) { return {f.left, f.top, f.width, f.height}; }

// The height follows the aspect of the images: 600 * 540 / 800 = 405.
TEST_F(StillsToGifTest, ThreeImagesWithTheDefaultsAreScaledTo540Wide) {
  const std::vector<std::u16string> inputs = {Png("a.png", 800, 600, 0), Png("b.png", 800, 600, 1),
                                              Png("c.png", 800, 600, 2)};
  ASSERT_EQ(Convert(inputs), 1);
  const GifImage gif = Output();
  EXPECT_EQ(gif.width, 540);
  EXPECT_EQ(gif.height, 405);
  EXPECT_EQ(gif.loopCount, 0xFFFF);
  ASSERT_EQ(gif.frames.size(), 3u);
  EXPECT_EQ(RectOf(gif.frames[0]), std::make_tuple(0, 0, 540, 405));
  // Only the first frame must cover the whole screen. Later ones may be cut to a smaller
  // rectangle, so for them just the bounds are checked.
  for (const auto& f : gif.frames) {
    // The bytes of a GIF graphic control block: flags with only the transparency bit set, the
    // delay of 5 hundredths of a second with its low byte first, and 255 as the transparent index.
    EXPECT_EQ(f.control, (std::array<uint8_t, 4>{0x01, 5, 0, 0xFF}));
    EXPECT_LE(f.left + f.width, 540);
    EXPECT_LE(f.top + f.height, 405);
  }
  // Both stages report every image by its index from 0, and the second stage starts its count
  // again.
  const std::vector<Progress> expected = {{0, 2, 0, 3}, {0, 2, 1, 3}, {0, 2, 2, 3},
                                          {1, 2, 0, 3}, {1, 2, 1, 3}, {1, 2, 2, 3}};
  EXPECT_EQ(gCalls, expected);
  // The host's own fields end up with the same values as the last call.
  EXPECT_EQ(std::make_tuple(host_.step, host_.totalStep, host_.progress, host_.total), std::make_tuple(1, 2, 2, 3));
}

// Worked sizes: with keepSize, 300x200 must fit 200x100, so it is halved to 150x100 and starts at
// (200 - 150) / 2 = 25, while 120x90 already fits, is not enlarged and starts at 40, 5. At width
// 540, 1920x1080 gives 1080 * 540 / 1920 = 303.75, cut to 303.
TEST_F(StillsToGifTest, OutputSizeAndPathFollowTheOptions) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int>> sizes;  // the inputs in order
    bool keepSize;
    int32_t width, fps, loop, scaleFilter;
    // The delay is in hundredths of a second, 100 / fps cut to a whole number: fps 20 gives 5, fps
    // 7 gives 14. The loop count is the one read from the file, where a loop of 65536 shows as 0.
    int screenW, screenH, delay, loopCount;
    // May be shorter than the list of inputs: a later frame's rectangle can depend on which pixels
    // changed.
    std::vector<std::tuple<int, int, int, int>> firstRects;  // frames whose rect is known
  } cases[] = {
      {"keepSize keeps the input size",
       {{800, 600}, {800, 600}},
       true,
       540,
       20,
       300,
       7,
       800,
       600,
       5,
       300,
       {{0, 0, 800, 600}}},
      {"mixed sizes are all scaled to the last one's output size",
       {{800, 600}, {400, 300}, {640, 480}},
       false,
       540,
       20,
       65536,
       7,
       540,
       405,
       5,
       0,
       {{0, 0, 540, 405}}},
      {"mixed sizes with keepSize: each image whole, its aspect kept, shrunk only to fit the last one's screen and "
       "centred",
       {{300, 200}, {120, 90}, {200, 100}},
       true,
       540,
       20,
       0,
       7,
       200,
       100,
       5,
       0,
       {{25, 0, 150, 100}, {40, 5, 120, 90}}},
      {"set width equal to the last image: direct path, earlier images of its aspect scaled to it",
       {{60, 30}, {100, 50}},
       false,
       100,
       20,
       0,
       7,
       100,
       50,
       5,
       0,
       {{0, 0, 100, 50}}},
      {"fps 7 gives delay 14", {{64, 48}, {64, 48}}, false, 32, 7, 0, 7, 32, 24, 14, 0, {{0, 0, 32, 24}}},
      {"filter 18 resamples with mode 7", {{64, 48}}, false, 32, 20, 0, 18, 32, 24, 5, 0, {{0, 0, 32, 24}}},
      {"filter -3 resamples with mode 7", {{64, 48}}, false, 32, 20, 0, -3, 32, 24, 5, 0, {{0, 0, 32, 24}}},
      {"1920x1080 at width 540 gives height 303",
       {{1920, 1080}},
       false,
       540,
       20,
       0,
       7,
       540,
       303,
       5,
       0,
       {{0, 0, 540, 303}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u16string> inputs;
    int seed = 0;
    // The seed serves as file number too, so each input has its own file and a picture unlike its
    // neighbours. The next case writes over these files.
    for (const auto& [w, h] : c.sizes) {
      std::string name = "in";
      name += std::to_string(seed);
      name += ".png";
      inputs.push_back(Png(name, w, h, seed));
      ++seed;
    }
    // One host serves all cases, so each case sets every option of the table; one left out would
    // keep the value of the case before.
    host_.keepSize = c.keepSize;
    host_.width = c.width;
    host_.fps = c.fps;
    host_.loop = c.loop;
    host_.scaleFilter = c.scaleFilter;
    ASSERT_EQ(Convert(inputs), 1);
    const GifImage gif = Output();
    EXPECT_EQ(std::make_tuple(gif.width, gif.height), std::make_tuple(c.screenW, c.screenH));
    EXPECT_EQ(gif.loopCount, c.loopCount);
    // Fatal, because the next loop indexes the frames by the expected rectangles.
    ASSERT_EQ(gif.frames.size(), c.sizes.size());
    for (size_t i = 0; i < c.firstRects.size(); ++i) EXPECT_EQ(RectOf(gif.frames[i]), c.firstRects[i]) << i;
    for (const auto& f : gif.frames) EXPECT_EQ(f.delay, c.delay);
  }
}

TEST_F(StillsToGifTest, StopInStageZeroCreatesNoFile) {
  const std::vector<std::u16string> inputs = {Png("a.png", 64, 48, 0), Png("b.png", 64, 48, 1),
                                              Png("c.png", 64, 48, 2)};
  // Indices count from 0, so this is the third call, the last one of stage 0 for three images.
  gStopAtCall = 2;
  EXPECT_EQ(Convert(inputs), 0);
  EXPECT_EQ(gCalls.back(), (Progress{0, 2, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(out_));

  // Without a callback the cancel flag stops it the same way.
  host_.callback = nullptr;
  // Record is no longer called, so gStopAtCall has no part in this run. The first run left no
  // file, so the check below speaks for this one.
  host_.cancel = true;
  EXPECT_EQ(Convert(inputs), 0);
  EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST_F(StillsToGifTest, StopInStageOneLeavesAWellFormedGifOfTheFramesSoFar) {
  const std::vector<std::u16string> inputs = {Png("a.png", 64, 48, 0), Png("b.png", 64, 48, 1),
                                              Png("c.png", 64, 48, 2)};
  // Stage 0 takes the calls 0 to 2 and call 3 announces the first frame, so at this stop one frame
  // has been written.
  gStopAtCall = 4;  // stage 1, index 1
  EXPECT_EQ(Convert(inputs), 0);
  EXPECT_EQ(gCalls.back(), (Progress{1, 2, 1, 3}));
  const GifImage gif = Output();
  EXPECT_EQ(gif.frames.size(), 1u);
  // 0x3B is the GIF trailer: the file was finished properly, not just cut off after the frame.
  EXPECT_EQ(test::ReadFileBytes(out_).back(), 0x3B);
}

TEST_F(StillsToGifTest, UnreadableEntriesAreSkippedButCounted) {
  {
    // The inner block closes the stream, so the bytes are on disk before the conversion opens the
    // file.
    std::ofstream bad(dir_ / "bad.png", std::ios::binary);
    bad << "not an image at all";
  }
  const std::vector<std::u16string> inputs = {U16(dir_ / "bad.png"), Png("a.png", 50, 40, 0), U16(dir_ / "missing.png"),
                                              Png("b.png", 60, 30, 1)};
  host_.keepSize = true;
  ASSERT_EQ(Convert(inputs), 1);
  const GifImage gif = Output();
  EXPECT_EQ(std::make_tuple(gif.width, gif.height), std::make_tuple(60, 30));
  ASSERT_EQ(gif.frames.size(), 2u);
  // 50x40 must fit 60x30: the height sets the scale of 0.75, the width 37.5 is cut to 37, and the
  // left edge is (60 - 37) / 2 = 11 after truncation.
  EXPECT_EQ(RectOf(gif.frames[0]), std::make_tuple(11, 0, 37, 30));  // the second entry, fitted in and centred
  EXPECT_EQ(RectOf(gif.frames[1]), std::make_tuple(0, 0, 60, 30));
  // Four entries in two stages make eight calls, the two unreadable entries included.
  EXPECT_EQ(gCalls.size(), 8u);
  EXPECT_EQ(gCalls.back(), (Progress{1, 2, 3, 4}));
}

// The photo is 80x60. Width 1 gives a height of 60 / 80, cut to 0. Width 40000 gives 40000x30000:
// both sides fit the 16 bits of a GIF size, but the frame has 1.2 billion pixels and is refused
// for that.
TEST_F(StillsToGifTest, ConversionsThatCannotGiveASoundGifReturnZeroAndCreateNothing) {
  const std::u16string photo = Png("a.png", 80, 60, 0);
  // At width 1400 the height becomes 100 * 1400 / 2 = 70000, so this one is refused for its height
  // while its width is in range.
  const std::u16string tall = Png("tall.png", 2, 100, 0);
  {
    std::ofstream bad(dir_ / "bad.png", std::ios::binary);
    bad << "garbage";
  }
  struct Case {
    const char* name;
    std::vector<std::u16string> inputs;
    int32_t width, fps;
    bool keepSize;
    std::filesystem::path out;
  } cases[] = {
      {"no input loads", {U16(dir_ / "bad.png"), U16(dir_ / "none.png")}, 540, 20, false, out_},
      {"no input loads, input size kept", {U16(dir_ / "bad.png")}, 540, 20, true, out_},
      {"width 0", {photo}, 0, 20, false, out_},
      {"negative width", {photo}, -540, 20, false, out_},
      {"derived height 0", {photo}, 1, 20, false, out_},
      {"width above 65535", {photo}, 70000, 20, false, out_},
      {"height above 65535", {tall}, 1400, 20, false, out_},
      {"more pixels than a frame may hold", {photo}, 40000, 20, false, out_},
      {"fps 0", {photo}, 540, 0, false, out_},
      {"negative fps", {photo}, 540, -5, false, out_},
      {"output folder missing", {photo}, 540, 20, false, dir_ / "nowhere" / "out.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.width = c.width;
    host_.fps = c.fps;
    host_.keepSize = c.keepSize;
    // The fixture's Convert writes to out_ only, but here each case names its own output path.
    StillsToGif converter;
    converter.inputs = c.inputs;
    EXPECT_FALSE(converter.Convert(U16(c.out), host_, host_).ok());
    EXPECT_FALSE(std::filesystem::exists(c.out));
  }
  // Width 0 is harmless when the input size is kept.
  host_.width = 0;
  host_.fps = 20;
  host_.keepSize = true;
  EXPECT_EQ(Convert({photo}), 1);
}

// The function is called directly, without images, so sizes can be tried that would be too large
// to write as files. An empty result means that no usable size exists, also for a loaded size of
// 0x0, where the aspect is undefined.
TEST(ScaledOutputSizeTest, HeightIsTruncatedAndNeverWraps) {
  struct Case {
    StillSize loaded;
    int32_t width;
    std::optional<std::tuple<int, int>> out;
  } cases[] = {
      {{1920, 1080}, 540, std::make_tuple(540, 303)},
      {{800, 600}, 540, std::make_tuple(540, 405)},
      {{1000, 500}, 1000, std::make_tuple(1000, 500)},
      {{800, 600}, 1, std::nullopt},  // height 0
      {{800, 600}, 0, std::nullopt},
      {{60000, 40000}, 60000, std::nullopt},                 // 40000 * 60000 does not fit 32 bits; too many pixels
      {{60000, 4000}, 50000, std::make_tuple(50000, 3333)},  // 4000 * 50000 does not fit 32 bits
      {{10, 20000}, 40, std::nullopt},                       // height 80000
      {{0, 0}, 540, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = ScaledOutputSize(c.loaded, c.width);
    // Fatal, so that below a result in hand also means an expected one, and reading c.out is
    // valid.
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.loaded.width << "x" << c.loaded.height << " -> " << c.width;
    if (got) {
      EXPECT_EQ(std::make_tuple(got->width, got->height), *c.out);
    }
  }
}

// The area filter only shrinks: a set where any image would be enlarged (on
// either side) is refused with its reason and no output, not a blank GIF;
// shrinking every image still converts.
TEST_F(StillsToGifTest, AreaFilterRefusesToEnlargeAnyImage) {
  const std::u16string big = Png("big.png", 160, 120, 0);
  const std::u16string small = Png("small.png", 40, 30, 1);
  const std::u16string thin = Png("thin.png", 160, 20, 2);
  const std::u16string tall = Png("tall.png", 20, 40, 3);
  // The canvas follows the last image: a last image of 160x120 at width 80 gives 80x60. The small
  // one, 40x30, would grow to fill that, and so it would after another small one, whose canvas is
  // 80x60 as well.
  const struct {
    std::vector<std::u16string> inputs;
    int32_t width;
    const char* named;  // the image refused, or nothing when it converts
  } kCases[] = {
      {{small, small}, 80, "small.png"}, {{small, big}, 80, "small.png"},
      {{tall, big}, 80, "tall.png"},  // fitted in as 30x60
      {{thin, big}, 80, nullptr},     // fitted in as 80x10
      {{big, big}, 80, nullptr},
  };
  // Both modes must refuse and accept the same sets.
  for (int32_t mode : {12, 13}) {
    host_.scaleFilter = mode;
    for (const auto& c : kCases) {
      host_.width = c.width;
      // The cases share one output path. A GIF left by a case that converts would make the later
      // check for no file fail, or pass for the output of a run that wrote nothing.
      std::filesystem::remove(out_);
      // Called directly, because the fixture's Convert reduces the status to a number and the code
      // and message are needed here.
      StillsToGif converter;
      converter.inputs = c.inputs;
      const Status status = converter.Convert(U16(out_), host_, host_);
      if (!c.named) {
        EXPECT_TRUE(status.ok()) << status.message();
        EXPECT_EQ(Output().width, c.width);
        continue;
      }
      EXPECT_EQ(status.code(), ErrorCode::kAreaFilterEnlarges) << mode << c.named;
      // The message must name the image at fault, so that a user can find it in a long list.
      EXPECT_NE(status.message().find(c.named), std::string::npos) << status.message();
      EXPECT_FALSE(std::filesystem::exists(out_));
    }
  }
}

// Images of other shapes than the canvas keep theirs: each whole, fitted
// inside it and centred, the margin clear (a square, a wide and a tall
// one; the canvas follows the last).
TEST_F(StillsToGifTest, ImagesOfOtherShapesAreFittedInsideAndCentred) {
  // The colour differs from image to image, so no frame equals the one before it; the checks below
  // look at alpha alone.
  const auto solid = [](int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    Rgba p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
      p[i] = r;
      p[i + 1] = g;
      p[i + 2] = b;
      p[i + 3] = 255;
    }
    return p;
  };
  const std::vector<std::u16string> inputs = {Png("square.png", 40, 40, solid(40, 40, 255, 0, 0)),
                                              Png("wide.png", 80, 30, solid(80, 30, 0, 255, 0)),
                                              Png("tall.png", 30, 80, solid(30, 80, 0, 0, 255))};
  // At width 60 the last image, 30x80, gives a canvas of 60x160. The square becomes 60x60 at top
  // (160 - 60) / 2 = 50. The wide one gets the height 30 * 60 / 80 = 22.5, cut to 22, at top (160
  // - 22) / 2 = 69. With keepSize its height is 11.25, cut to 11, at top 34.
  const struct {
    bool keepSize;
    int32_t width;
    int screenW, screenH;
    // The picture each image leaves: left, top, width, height.
    std::vector<std::tuple<int, int, int, int>> shown;
  } kCases[] = {
      {false, 60, 60, 160, {{0, 50, 60, 60}, {0, 69, 60, 22}, {0, 0, 60, 160}}},
      {true, 0, 30, 80, {{0, 25, 30, 30}, {0, 34, 30, 11}, {0, 0, 30, 80}}},
  };
  for (const auto& c : kCases) {
    host_.keepSize = c.keepSize;
    // With keepSize the width has no effect, so the value of the case before may stay.
    if (c.width > 0) host_.width = c.width;
    ASSERT_EQ(Convert(inputs), 1);
    const GifImage gif = Output();
    ASSERT_EQ(std::make_tuple(gif.width, gif.height), std::make_tuple(c.screenW, c.screenH));
    // Composed frames are needed, because what an earlier image leaves behind counts too: the
    // square covers rows 50 to 109 and the wide image only 69 to 90, so the square's other rows
    // must be clear again in the second frame.
    const std::vector<std::vector<uint8_t>> shown = test::CompositeFrames(gif);
    ASSERT_EQ(shown.size(), 3u);
    for (size_t f = 0; f < 3; ++f) {
      const auto [left, top, w, h] = c.shown[f];
      const auto alpha = [&](int x, int y) { return shown[f][(static_cast<size_t>(y) * gif.width + x) * 4 + 3]; };
      // Both sides are checked: the number of opaque pixels inside must equal the full area, and a
      // single pixel outside that is not clear resets the flag.
      int covered = 0, clearOutside = 1;
      for (int y = 0; y < gif.height; ++y)
        for (int x = 0; x < gif.width; ++x) {
          const bool inside = x >= left && x < left + w && y >= top && y < top + h;
          if (inside && alpha(x, y) == 255) ++covered;
          if (!inside && alpha(x, y) != 0) clearOutside = 0;
        }
      EXPECT_EQ(covered, w * h) << c.keepSize << " image " << f;
      EXPECT_EQ(clearOutside, 1) << c.keepSize << " image " << f;
    }
  }
}

// An image of at most 254 colours survives the conversion exactly: the
// decoded, composited frames equal the sources.
TEST_F(StillsToGifTest, FewColourImagesConvertLosslessly) {
  constexpr int kW = 48, kH = 36;
  std::vector<std::array<uint8_t, 3>> colors;
  // 37 is odd, so i * 37 modulo 256 differs for every i below 256: the 200 entries are 200
  // different colours.
  for (int i = 0; colors.size() < 200; ++i) {
    colors.push_back({static_cast<uint8_t>((i * 37) % 256), static_cast<uint8_t>((i * 91 + 17) % 256),
                      static_cast<uint8_t>((i * 53 + 101) % 256)});
  }
  std::vector<Rgba> frames;
  for (int f = 0; f < 3; ++f) {
    Rgba p(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Frames differ in a moving block; unchanged pixels are identical.
        const bool block = x >= 8 + f * 10 && x < 20 + f * 10 && y >= 6 && y < 26;
        // Cells of 2 by 3 pixels share a colour. The block shifts the index by 50 per frame, so
        // frame 0 shows the plain pattern and frames 1 and 2 differ from it only inside their
        // blocks.
        const auto& c = colors[static_cast<size_t>(((x / 2) * 7 + (y / 3) * 13 + (block ? f * 50 : 0)) % 200)];
        uint8_t* q = &p[(static_cast<size_t>(y) * kW + x) * 4];
        q[0] = c[0];
        q[1] = c[1];
        q[2] = c[2];
        q[3] = 255;
      }
    frames.push_back(std::move(p));
  }
  std::vector<std::u16string> inputs;
  // The argument is evaluated before push_back adds to the list, so the size is the index of the
  // frame to write: 0, 1, 2.
  for (const char* name : {"f0.png", "f1.png", "f2.png"}) inputs.push_back(Png(name, kW, kH, frames[inputs.size()]));
  host_.keepSize = true;
  ASSERT_EQ(Convert(inputs), 1);
  const GifImage gif = Output();
  ASSERT_EQ(gif.frames.size(), 3u);
  const auto shown = test::CompositeFrames(gif);
  for (size_t f = 0; f < 3; ++f) {
    size_t wrong = 0;
    // Counts differing bytes, alpha included, so a pixel left transparent is an error as well.
    for (size_t i = 0; i < frames[f].size(); ++i) wrong += shown[f][i] != frames[f][i];
    EXPECT_EQ(wrong, 0u) << "frame " << f;
  }
}

// The output size follows the last image, whose size is read from its
// header first: the frames made while reading are written as they are,
// without reading the files again, also when the first image's size differs.
TEST_F(StillsToGifTest, FramesMadeWhileReadingAreWrittenWithoutReadingAgain) {
  const auto translucent = [](int w, int h, int seed) {
    Rgba p = Photo(w, h, seed);
    for (size_t i = 0; i < p.size(); i += 4) {
      const auto a = static_cast<uint8_t>(255 - (i / 4) % 97);
      for (size_t c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>(p[i + c] * a / 255);
      p[i + 3] = a;
    }
    return p;
  };
  const struct {
    const char* name;
    bool keepSize;
    int32_t width;
    CropRect crop;
    bool alpha;
  } kCases[] = {
      {"scaled", false, 40, {}, false},
      {"kept size", true, 0, {}, false},
      {"cropped", false, 40, {4, 2, 30, 20}, false},
      {"translucent", false, 40, {}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // All three sizes differ, so the first two images must be fitted to a canvas known only from
    // the last one.
    const int sizes[][2] = {{64, 48}, {50, 50}, {72, 40}};
    std::vector<std::u16string> inputs;
    for (const auto& [w, h] : sizes) {
      const int seed = static_cast<int>(inputs.size());
      const std::string name = "in" + std::to_string(seed) + ".png";
      inputs.push_back(c.alpha ? Png(name, w, h, translucent(w, h, seed)) : Png(name, w, h, seed));
    }
    // Without a size from the header the conversion cannot know the canvas while it reads the
    // first images. The skip ends the whole test, not just this case.
    if (!ProbeImageFileSize(inputs.back())) GTEST_SKIP() << "sizes are known here only from decoding";
    host_.keepSize = c.keepSize;
    host_.width = c.width > 0 ? c.width : 540;
    // Set in every case, so that the empty rectangle clears the crop of the case before.
    host_.edit.crop = c.crop;
    ASSERT_EQ(Convert(inputs), 1);
    // The reference: the same inputs and options with all files in place during the whole
    // conversion.
    const std::vector<uint8_t> read = test::ReadFileBytes(out_);
    // Stage 0 has read the images by then. With the files gone, stage 1 can only write what it
    // still holds; an image it had to read again would be missing from the output.
    gAtWritingStart = [&inputs] {
      for (const std::u16string& input : inputs) std::filesystem::remove(std::filesystem::path(input));
    };
    ASSERT_EQ(Convert(inputs), 1);
    // The hook holds a reference to inputs, which ends with this pass of the loop, and the next
    // case's first conversion needs its files. After a failed check above, SetUp clears it for the
    // next test.
    gAtWritingStart = nullptr;
    EXPECT_EQ(test::ReadFileBytes(out_), read);
  }
}

}  // namespace
}  // namespace gifapi
