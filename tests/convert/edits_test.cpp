// The edits end to end: a video's span, its speed, the frame order, the crop
// and the output box, and the same on still images; every GIF read back with
// giflib's decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "convert/conversion_switches.h"
#include "convert/run_conversion.h"
#include "convert/test_host.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::GifImage;
using test::U16;

// What one run gave. On failure only the status is set; the bytes allow an exact comparison where
// the decoded picture would hide a difference.
struct Converted {
  Status status;
  GifImage gif;
  std::vector<uint8_t> bytes;
};

// One conversion of `inputs` with the host's settings on `threads` threads.
Converted Convert(test::TestHost& host, const std::vector<fs::path>& inputs, const fs::path& out, int32_t threads) {
  host.inputs.clear();
  for (const fs::path& input : inputs) host.inputs.push_back(U16(input));
  // The one place where the thread count enters: RunConversion is handed the host's members and
  // not the number itself.
  ResolveSwitches(host, threads, 0);
  Converted result;
  result.status = RunConversion(host.inputs, host.converter, U16(out), host, host, host.pool);
  // The host serves many runs in a row, so the converter is dropped before the status is looked
  // at, after a failed run too.
  host.converter.reset();
  if (!result.status.ok()) return result;
  const std::optional<GifImage> gif = test::ReadGif(out);
  // EXPECT and not ASSERT, which could not return from a function that gives a value.
  EXPECT_TRUE(gif) << out;
  if (gif) result.gif = *gif;
  result.bytes = test::ReadFileBytes(out);
  // Removed so that a later run cannot pass on this file, and so that tests of failing runs can
  // check that none was written.
  fs::remove(out);
  return result;
}

// The mean red level of each frame as a viewer shows it.
std::vector<double> FrameLevels(const GifImage& gif) {
  std::vector<double> levels;
  for (const std::vector<uint8_t>& canvas : test::CompositeFrames(gif)) {
    double sum = 0;
    // Steps over whole RGBA pixels and adds the red byte only, which is enough because the clips
    // are grey.
    for (size_t i = 0; i < canvas.size(); i += 4) sum += canvas[i];
    levels.push_back(sum / static_cast<double>(canvas.size() / 4));
  }
  return levels;
}

// Which frame of the whole video's GIF each frame shows: the one of the
// nearest level (the clip's frames lie some 11 levels apart).
std::vector<int> SourceFrames(const GifImage& gif, const std::vector<double>& wholeLevels) {
  std::vector<int> frames;
  for (const double level : FrameLevels(gif)) {
    int best = 0;
    // The strict comparison leaves a tie with the earlier frame. Comparing by nearest level
    // tolerates the small shifts that video coding and palettes bring.
    for (size_t k = 1; k < wholeLevels.size(); ++k)
      if (std::abs(wholeLevels[k] - level) < std::abs(wholeLevels[static_cast<size_t>(best)] - level))
        best = static_cast<int>(k);
    frames.push_back(best);
  }
  return frames;
}

// In hundredths of a second, as GIF delays are.
int TotalDelay(const GifImage& gif) {
  int total = 0;
  for (const test::GifFrame& f : gif.frames) total += f.delay;
  return total;
}

// The end is left out in both directions: Range(14, 4, -1) runs from 14 down to 5, and Range(1,
// 20, 2) gives the ten odd numbers up to 19.
std::vector<int> Range(int from, int to, int step = 1) {
  std::vector<int> r;
  for (int i = from; step > 0 ? i < to : i > to; i += step) r.push_back(i);
  return r;
}

// Clips shared by the suite: 2 s of 32 x 32 at 10 frames per second, frame
// N a flat grey of its own (key frames every 5, so that a trim seeks), and
// 1 s of 64 x 32 with a dark left half and a bright right half.
class VideoEditsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves clips null and made false; SetUp then skips each test before either is used.
    if (!test::FfmpegAvailable()) return;
    clips = new test::TempDir;
    const std::string encoder = test::Mp4VideoEncoder();
    const auto clip = [&](const std::string& name, const std::string& source) {
      return test::MakeClip(
          *clips / name, {"-f", "lavfi", "-i", source, "-c:v", encoder, "-pix_fmt", "yuv420p", "-g", "5", "-q:v", "2"});
    };
    // Luma runs from 20 in frame 0 to 210 in frame 19. The backslashes reach ffmpeg and keep its
    // filter parser from splitting the expression at the commas.
    made = clip("levels.mp4", "color=c=gray:s=32x32:r=10:d=2,geq=lum=20+N*10:cb=128:cr=128") &&
           clip("halves.mp4", "color=c=gray:s=64x32:r=10:d=1,geq=lum=if(lt(X\\,32)\\,40\\,200):cb=128:cr=128");
  }
  static void TearDownTestSuite() {
    delete clips;
    clips = nullptr;
  }
  void SetUp() override {
    // Has to come first, as Levels() dereferences clips, which is null without ffmpeg.
    GIFAPI_REQUIRE_FFMPEG();
    ASSERT_TRUE(made) << "fixture clips could not be made";
    host.fps = 10;
    host.width = 32;
    // The unedited conversion on one thread, made anew for each test: its frames are the scale
    // SourceFrames measures against, and its bytes the reference for unset edits.
    whole = Convert(host, {Levels()}, out, 1);
    ASSERT_TRUE(whole.status.ok()) << whole.status.message();
    // 2 s at 10 frames per second.
    ASSERT_EQ(whole.gif.frames.size(), 20u);
    wholeLevels = FrameLevels(whole.gif);
  }
  static fs::path Levels() { return *clips / "levels.mp4"; }

  static test::TempDir* clips;
  static bool made;
  // Declared before out, whose initialiser uses it.
  test::TempDir dir;
  fs::path out = dir / "out.gif";
  test::TestHost host;
  Converted whole;
  std::vector<double> wholeLevels;
};

test::TempDir* VideoEditsTest::clips = nullptr;
bool VideoEditsTest::made = false;

// Each case lists the source frames expected in order and the sum of their delays. Checking both
// catches a right choice of frames shown for the wrong time.
TEST_F(VideoEditsTest, SpanSpeedAndOrderPickTheFramesTheyShould) {
  struct Case {
    const char* name;
    EditOptions edit;
    bool keepFrames;
    // Counted from 0 to 19, as SourceFrames returns them.
    std::vector<int> frames;  // of the whole video's GIF
    int totalDelay;
  };
  const auto edit = [](int32_t start, int32_t end, int32_t duration, int32_t speed, bool reverse, bool bounce) {
    EditOptions e;
    e.startMs = start;
    e.endMs = end;
    e.durationMs = duration;
    e.speed = speed;
    e.reverse = reverse;
    e.bounce = bounce;
    return e;
  };
  // There and back without repeating either end: 0 to 19, then 18 to 1, is 38 frames, which at 10
  // hundredths each make 380.
  std::vector<int> bounce = Range(0, 20);
  for (int i = 18; i >= 1; --i) bounce.push_back(i);
  // The trim covers frames 5 to 14. Backwards first gives 14 to 5, then 6 to 13: 18 frames and a
  // total of 180.
  std::vector<int> reverseBounce = Range(14, 4, -1);
  for (int i = 6; i <= 13; ++i) reverseBounce.push_back(i);
  // Source frames last 100 ms. A trim from 500 to 1500 ms thus holds ten frames, 5 to 14, and a
  // total of 100. At half speed the first ten frames last 20 hundredths each, which makes 200.
  const Case cases[] = {
      {"a trim begins at the source frame at its start", edit(500, 1500, 0, 1000, false, false), false, Range(5, 15),
       100},
      {"a duration ends as the same end does", edit(500, 0, 1000, 1000, false, false), false, Range(5, 15), 100},
      // The 0.05 s left of frame 12 fill no interval: as at a video's start,
      // the frame that completes the first interval is its first.
      {"a start inside a frame samples as a video beginning there", edit(1250, 0, 0, 1000, false, false), false,
       Range(13, 20), 70},
      {"reversed, the first frame is the forward last", edit(0, 0, 0, 1000, true, false), false, Range(19, -1, -1),
       200},
      {"a bounce has 2n - 2 frames", edit(0, 0, 0, 1000, false, true), false, bounce, 380},
      {"a reversed trim bounces backwards first", edit(500, 1500, 0, 1000, true, true), false, reverseBounce, 180},
      {"twice the speed covers two source frames a GIF frame", edit(0, 0, 0, 2000, false, false), false,
       Range(1, 20, 2), 100},
      {"half the speed keeps every frame twice as long", edit(0, 1000, 0, 500, false, false), true, Range(0, 10), 200},
  };
  for (const Case& c : cases) {
    // One expectation serves both thread counts, so a result that depends on the number of workers
    // fails.
    for (const int32_t threads : {1, 4}) {
      host.edit = c.edit;
      host.keepFrames = c.keepFrames;
      const Converted got = Convert(host, {Levels()}, out, threads);
      ASSERT_TRUE(got.status.ok()) << c.name << ": " << got.status.message();
      EXPECT_EQ(SourceFrames(got.gif, wholeLevels), c.frames) << c.name << ", " << threads << " threads";
      EXPECT_EQ(TotalDelay(got.gif), c.totalDelay) << c.name << ", " << threads << " threads";
    }
  }
}

TEST_F(VideoEditsTest, UnsetEditsLeaveEveryByte) {
  host.edit = EditOptions{};
  host.edit.speed = kNormalSpeed;
  // The reference was made on one thread and this run uses four, so equality also shows that the
  // thread count leaves no trace in the file.
  EXPECT_EQ(Convert(host, {Levels()}, out, 4).bytes, whole.bytes);
}

TEST_F(VideoEditsTest, CropAndBoxGiveTheirSizeAndPicture) {
  // The picture is 64 x 32 and keeps its proportions inside a box. In 40 x 40 the width decides,
  // at a scale of 0.625, which gives 40 x 20; in 200 x 8 the height decides, at 0.25, which gives
  // 16 x 8. Cropped to 32 x 16 first, a box of 100 x 10 gives 20 x 10.
  struct Case {
    const char* name;
    // Zero leaves a side unset. The width is a setting of the host, the height one of the edits.
    int32_t width, height;
    // In the order x, y, width, height, unlike the error messages, which put the size first.
    CropRect crop;
    // Wins over the width: the first case asks for 540 and still expects 32.
    bool keepSize;
    int screenWidth, screenHeight;
    // Video luma of 16 to 235 is stretched to 0 to 255, so the clip's 40 becomes (40 - 16) * 255 /
    // 219, about 28, and its 200 about 214.
    double level;  // of every pixel; < 0 for a picture of both halves
  } cases[] = {
      {"the bright half kept at its size", 540, 0, {32, 0, 32, 32}, true, 32, 32, 214},
      {"the dark half scaled to the width", 16, 0, {0, 0, 32, 32}, false, 16, 16, 28},
      {"a height alone: the width follows", 0, 16, {}, false, 32, 16, -1},
      {"a box narrower than the picture", 40, 40, {}, false, 40, 20, -1},
      {"a box lower than the picture", 200, 8, {}, false, 16, 8, -1},
      {"a crop then a box", 100, 10, {0, 0, 32, 16}, false, 20, 10, 28},
  };
  for (const Case& c : cases) {
    for (const int32_t threads : {1, 4}) {
      host.width = c.width;
      host.keepSize = c.keepSize;
      // Starts from fresh edits, so that no crop or height of the case before carries over.
      host.edit = EditOptions{};
      host.edit.height = c.height;
      host.edit.crop = c.crop;
      const Converted got = Convert(host, {*clips / "halves.mp4"}, out, threads);
      ASSERT_TRUE(got.status.ok()) << c.name << ": " << got.status.message();
      EXPECT_EQ(got.gif.width, c.screenWidth) << c.name;
      EXPECT_EQ(got.gif.height, c.screenHeight) << c.name;
      // This clip lasts 1 s, and the fixture asks for 10 frames per second.
      ASSERT_EQ(got.gif.frames.size(), 10u) << c.name;
      if (c.level < 0) continue;
      const std::vector<uint8_t> first = test::CompositeFrames(got.gif).front();
      for (size_t i = 0; i < first.size(); i += 4) {
        // The margin allows for coding and palette losses, yet is far smaller than the distance
        // between the halves, so a crop of the wrong side or one that reaches across the middle
        // fails.
        ASSERT_NEAR(first[i], c.level, 12) << c.name << ", pixel " << i / 4;
      }
    }
  }
}

// Each case must fail as an invalid argument, with a message that gives the values in question.
TEST_F(VideoEditsTest, ValuesTheVideoRefusesFailWithTheirReason) {
  struct Case {
    const char* name;
    EditOptions edit;
    const char* message;
  };
  const auto trim = [](int32_t start, int32_t end, int32_t duration) {
    EditOptions e;
    e.startMs = start;
    e.endMs = end;
    e.durationMs = duration;
    return e;
  };
  const auto crop = [](CropRect rect) {
    EditOptions e;
    e.crop = rect;
    return e;
  };
  // The video lasts 2 s and its picture is 32 x 32. A start exactly at the end is refused as well,
  // and a crop 32 wide from x = 1 would reach 33.
  const Case cases[] = {
      {"a start past the end", trim(2500, 0, 0), "the start (2.5 s) is not before the end of the video (2 s)"},
      {"a start at the end", trim(2000, 0, 0), "the start (2 s) is not before the end of the video"},
      {"an end before the start", trim(1000, 800, 0), "the end (0.8 s) is not after the start (1 s)"},
      {"an end and a duration", trim(0, 800, 100), "both an end and a duration are set"},
      {"a crop past the right side", crop({1, 0, 32, 32}),
       "the crop 32:32:1:0 (width:height:x:y) lies outside the video's picture of 32 x 32 pixels"},
      {"a crop without a height", crop({0, 0, 8, 0}), "a crop needs both a width and a height"},
  };
  for (const Case& c : cases) {
    host.edit = c.edit;
    const Converted got = Convert(host, {Levels()}, out, 1);
    EXPECT_EQ(got.status.code(), ErrorCode::kInvalidArgument) << c.name;
    // Searches for a part of the message, so text around it may change without breaking the test.
    EXPECT_NE(got.status.message().find(c.message), std::string::npos) << c.name << ": " << got.status.message();
    // Convert removes its output after a success only, so a file left by the failing run would be
    // found here.
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

// Still images: four of 16 x 8, image i flat grey 40 + 50 i on its left half
// and white on its right.
class StillEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      std::vector<uint8_t> rgba;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
          // The left halves are 40, 90, 140 and 190, far enough apart to tell the images by one
          // pixel; white on the right shows which side a crop kept.
          const auto level = static_cast<uint8_t>(x < 8 ? 40 + 50 * i : 255);
          rgba.insert(rgba.end(), {level, level, level, 255});
        }
      images.push_back(dir / ("image" + std::to_string(i) + ".png"));
      ASSERT_TRUE(test::WritePng(images.back(), 16, 8, rgba, false));
    }
    host.fps = 10;
    host.keepSize = true;
  }
  // The left half's level of each frame.
  static std::vector<int> LeftLevels(const GifImage& gif) {
    std::vector<int> levels;
    // The red byte of the top left pixel. After a crop to the right half that pixel is white,
    // hence the levels of 255 in that case.
    for (const std::vector<uint8_t>& canvas : test::CompositeFrames(gif)) levels.push_back(canvas[0]);
    return levels;
  }

  test::TempDir dir;
  fs::path out = dir / "out.gif";
  std::vector<fs::path> images;
  test::TestHost host;
};

// Stills have no timeline of their own: speed changes each image's delay, and the order edits
// rearrange the list.
TEST_F(StillEditsTest, OrderSpeedCropAndBoxApplyToStillImages) {
  struct Case {
    const char* name;
    bool reverse, bounce;
    // In thousandths, 1000 being normal. At 10 frames per second the delay is 10: a speed of 250
    // makes it 40, and 4000 would make it 2.5, for which 2 is expected.
    int32_t speed;
    CropRect crop;
    bool keepSize;
    // The images are 16 x 8. A height of 4 alone gives 8 x 4, the 8 x 8 right half at a width of
    // 16 becomes 16 x 16, and a box of 32 x 8 is already filled at 16 x 8.
    int32_t width, height;
    // One level for each frame, so comparing the lists checks the count too: a bounce of four
    // images has 2 * 4 - 2 = 6.
    std::vector<int> levels;
    int delay;
    int screenWidth, screenHeight;
  } cases[] = {
      {"forwards", false, false, 1000, {}, true, 0, 0, {40, 90, 140, 190}, 10, 16, 8},
      {"reversed", true, false, 1000, {}, true, 0, 0, {190, 140, 90, 40}, 10, 16, 8},
      {"bounced", false, true, 1000, {}, true, 0, 0, {40, 90, 140, 190, 140, 90}, 10, 16, 8},
      {"four times as fast", false, false, 4000, {}, true, 0, 0, {40, 90, 140, 190}, 2, 16, 8},
      {"a quarter of the speed", false, false, 250, {}, true, 0, 0, {40, 90, 140, 190}, 40, 16, 8},
      {"the left half kept", false, false, 1000, {0, 0, 8, 8}, true, 0, 0, {40, 90, 140, 190}, 10, 8, 8},
      {"the right half scaled up", false, false, 1000, {8, 0, 8, 8}, false, 16, 0, {255, 255, 255, 255}, 10, 16, 16},
      {"a height alone", false, false, 1000, {}, false, 0, 4, {40, 90, 140, 190}, 10, 8, 4},
      {"a box", false, true, 1000, {}, false, 32, 8, {40, 90, 140, 190, 140, 90}, 10, 16, 8},
  };
  for (const Case& c : cases) {
    for (const int32_t threads : {1, 4}) {
      host.edit = EditOptions{};
      host.edit.reverse = c.reverse;
      host.edit.bounce = c.bounce;
      host.edit.speed = c.speed;
      host.edit.crop = c.crop;
      host.edit.height = c.height;
      host.keepSize = c.keepSize;
      host.width = c.width;
      const Converted got = Convert(host, images, out, threads);
      ASSERT_TRUE(got.status.ok()) << c.name << ": " << got.status.message();
      EXPECT_EQ(LeftLevels(got.gif), c.levels) << c.name << ", " << threads << " threads";
      for (const test::GifFrame& f : got.gif.frames) EXPECT_EQ(f.delay, c.delay) << c.name;
      EXPECT_EQ(got.gif.width, c.screenWidth) << c.name;
      EXPECT_EQ(got.gif.height, c.screenHeight) << c.name;
    }
  }
}

TEST_F(StillEditsTest, ValuesStillImagesRefuseFailWithTheirReason) {
  host.edit.startMs = 100;
  Converted got = Convert(host, images, out, 1);
  EXPECT_EQ(got.status.code(), ErrorCode::kInvalidArgument);
  EXPECT_NE(got.status.message().find("applies to a video only"), std::string::npos) << got.status.message();

  // Clears the start time, so that the second failure can only come from the crop.
  host.edit = EditOptions{};
  // Eight pixels from x = 10 reach 18, past the width of 16.
  host.edit.crop = {10, 0, 8, 8};
  got = Convert(host, images, out, 4);
  EXPECT_EQ(got.status.code(), ErrorCode::kInvalidArgument);
  // All four images are too narrow for the crop, but the message must name the first, even on four
  // threads.
  EXPECT_NE(got.status.message().find("the crop 8:8:10:0 (width:height:x:y) lies outside " + images.front().string() +
                                      " of 16 x 8 pixels"),
            std::string::npos)
      << got.status.message();
  // Covers both runs, as neither is followed by a removal.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace gifapi
