/*
 * Drives FramePipeline with hand-made frames and checks the time left in its accumulator, the
 * durations it records and the PNG files it stages. The fixture prepares a staging folder and
 * begins with an interval of 500'000, where 10'000'000 units make one second; Feed then pushes one
 * solid frame at a time, so state carries over between the calls of a test. In sampled mode a
 * frame's duration goes into the accumulator and whole intervals are taken out when a frame is
 * staged, while keepFrames records the frames' own durations. The later tests call the size and
 * blend helpers directly.
 */
#include "source/frame_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "common/test_paths.h"
#include "common/kernel_forms.h"
#include "source/blend.h"
#include "source/source_dispatch.h"
#include "video_test_support.h"

namespace gifapi {
namespace {

using platform::VideoSubtype;
using test::U16;

// A frame pipeline staging into a fresh folder, with RGB32 frames of one fill.
class FramePipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(staging.PrepareStaging(U16(dir / "clip.mp4")).ok());
    pipeline.Begin(500'000, nullptr);
    host.options.keepSize = true;  // no resampling unless a test asks for it
  }

  // Feeds one width x height RGB32 frame filled with `fill`.
  bool Feed(int64_t duration, uint32_t fill = 0xFF404040u, int32_t width = 4, int32_t height = 2) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, fill);
    // The view borrows the local pixel vector, so it is valid only until Feed returns.
    DecodedFrame frame{reinterpret_cast<const uint8_t*>(pixels.data()), int64_t{width} * 4, pixels.size() * 4};
    return pipeline.ProcessFrame(host, VideoSubtype::RGB32, frame, width, height, duration);
  }

  std::optional<test::RgbImage> Staged(size_t index) const {
    return test::ReadPngRgb(std::filesystem::path(staging.StagedFiles().at(index)));
  }

  test::TempDir dir;
  StagingStore staging;
  ColorWeightTablePtr table = NewColorWeightTable();
  // Members are initialised in declaration order, so staging and table must stay above the
  // pipeline that is built from them.
  FramePipeline pipeline{staging, *table};
  test::FixedHost host;
};

TEST_F(FramePipelineTest, SampledModeKeepsOneFramePerInterval) {
  // 30 frames per second into 20: accumulator left after each frame and the
  // staged count so far.
  const struct {
    int64_t left;
    size_t staged;
  } kSteps[] = {{333'333, 0}, {166'666, 1}, {499'999, 1}, {333'332, 2}, {166'665, 3}};
  // The second frame brings 666'666, which pays for one interval and leaves 166'666. The third
  // stops at 499'999, one unit short, so nothing is staged until the fourth.
  for (const auto& step : kSteps) {
    ASSERT_TRUE(Feed(333'333));
    EXPECT_EQ(pipeline.TimeAccumulator(), step.left);
    EXPECT_EQ(staging.StagedFiles().size(), step.staged);
  }
  EXPECT_EQ(pipeline.Durations(), (std::vector<int64_t>{500'000, 500'000, 500'000}));
}

TEST_F(FramePipelineTest, SlowSourceFramesLastEveryIntervalTheyCover) {
  // A frame of 1'000'000 covers two intervals of 500'000, yet is staged once with the whole length
  // rather than twice.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Feed(1'000'000));
  EXPECT_EQ(pipeline.Durations(), (std::vector<int64_t>(4, 1'000'000)));
  EXPECT_EQ(pipeline.TimeAccumulator(), 0);
}

// An output rate above the source's: the staged frames together last as long
// as the source frames, less what is still short of one interval.
TEST_F(FramePipelineTest, OutputRateAboveTheSourceKeepsTheSourceLength) {
  // At 250'000 the remainders run 83'333, 166'666, 249'999; the fourth frame then reaches 583'332,
  // which holds two intervals, so it lasts 500'000.
  const struct {
    int64_t interval;
    std::vector<int64_t> firstDurations;
  } kCases[] = {
      {250'000, {250'000, 250'000, 250'000, 500'000}},  // 30 into 40 per second
      {166'666, {333'332, 333'332, 333'332, 333'332}},  // 30 into 60
      {99'009, {297'027, 297'027, 396'036, 297'027}},   // 30 into 101
  };
  for (const auto& c : kCases) {
    FramePipeline t{staging, *table};
    t.Begin(c.interval, nullptr);
    const int32_t width = 4, height = 2;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFF404040u);
    const DecodedFrame frame{reinterpret_cast<const uint8_t*>(pixels.data()), int64_t{width} * 4, pixels.size() * 4};
    for (int i = 0; i < 90; ++i) ASSERT_TRUE(t.ProcessFrame(host, VideoSubtype::RGB32, frame, width, height, 333'333));
    // Counts durations instead of staged files, because the pipelines of all three cases stage
    // into the same store.
    ASSERT_EQ(t.Durations().size(), 90u) << c.interval;
    EXPECT_EQ(std::vector<int64_t>(t.Durations().begin(), t.Durations().begin() + 4), c.firstDurations) << c.interval;
    int64_t total = t.TimeAccumulator();
    for (int64_t d : t.Durations()) total += d;
    // Nothing is lost to rounding: recorded durations plus the remainder equal the time fed in,
    // 29'999'970.
    EXPECT_EQ(total, 90 * 333'333) << c.interval;
    EXPECT_LT(t.TimeAccumulator(), c.interval);
  }
}

TEST_F(FramePipelineTest, AccumulatorSaturatesAtTheEndOfItsRange) {
  // A hostile stream: a first sample time (or durations) near the top of the
  // 64-bit range. The sum stops at the largest value instead of wrapping to
  // a negative one, so the frames are still staged.
  pipeline.StartTimeAt(INT64_MAX - 100);
  ASSERT_TRUE(Feed(333'333));
  EXPECT_EQ(pipeline.Durations().size(), 1u);
  // The remainder is 275'807. Adding INT64_MAX to it in the next call would overflow again, so the
  // sum saturates a second time and leaves the same remainder.
  EXPECT_EQ(pipeline.TimeAccumulator(), INT64_MAX % 500'000);
  ASSERT_TRUE(Feed(INT64_MAX));
  EXPECT_EQ(pipeline.Durations().size(), 2u);
  EXPECT_EQ(pipeline.TimeAccumulator(), INT64_MAX % 500'000);
  EXPECT_EQ(pipeline.Durations()[1], INT64_MAX - INT64_MAX % 500'000);
}

TEST_F(FramePipelineTest, KeepEveryFrameUsesEachFramesOwnDuration) {
  host.options.keepFrames = true;
  host.options.frameBlend = true;  // has no effect in this mode
  // The frame of length 0 is recorded as well: in this mode no frame has to fill an interval
  // first.
  for (int64_t d : {333'333, 333'334, 0, 333'333}) ASSERT_TRUE(Feed(d));
  EXPECT_EQ(pipeline.Durations(), (std::vector<int64_t>{333'333, 333'334, 0, 333'333}));
  EXPECT_FALSE(pipeline.Blend().pixels);
}

TEST_F(FramePipelineTest, BlendAveragesTheFramesOfOneInterval) {
  host.options.frameBlend = true;
  // 60 frames per second into 20; fills alternate 0 and 255 so that each
  // weight shows in the bytes: 0 -> 126 (w 127) -> 84 (w 85) -> 126 (w 63).
  const struct {
    uint32_t fill;
    int64_t left;
    int32_t blendCount;
    uint8_t blendByte;
  } kSteps[] = {{0x00000000u, 166'666, 0, 0}, {0xFFFFFFFFu, 333'332, 1, 126}, {0x00000000u, 499'998, 2, 84}};
  // Each step moves the blend by floor(difference * w / 256): 0 + floor(255 * 127 / 256) = 126,
  // then 126 + floor(-126 * 85 / 256) = 126 - 42 = 84. The sum stays below 500'000 throughout, so
  // nothing is staged yet.
  for (const auto& step : kSteps) {
    ASSERT_TRUE(Feed(166'666, step.fill));
    EXPECT_EQ(pipeline.TimeAccumulator(), step.left);
    EXPECT_EQ(pipeline.BlendCount(), step.blendCount);
    ASSERT_TRUE(pipeline.Blend().pixels);
    EXPECT_EQ(pipeline.Blend().pixels[0], 0x01010101u * step.blendByte);
    EXPECT_TRUE(staging.StagedFiles().empty());
  }
  // The fourth frame brings the sum to 666'664. It is still mixed in, 84 + floor(171 * 63 / 256) =
  // 126, before the result is staged; then the blend is released and its count starts over.
  ASSERT_TRUE(Feed(166'666, 0xFFFFFFFFu));
  EXPECT_EQ(pipeline.TimeAccumulator(), 166'664);
  EXPECT_FALSE(pipeline.Blend().pixels);
  EXPECT_EQ(pipeline.BlendCount(), 0);
  ASSERT_EQ(pipeline.Durations(), (std::vector<int64_t>{500'000}));
  const auto png = Staged(0);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->rgb, std::vector<uint8_t>(4 * 2 * 3, 126));
}

TEST_F(FramePipelineTest, BlendIsNotStartedByAFrameThatReachesTheInterval) {
  host.options.frameBlend = true;
  // With no blend pending, one frame longer than the interval has nothing to be averaged with and
  // must come out with its exact colour.
  ASSERT_TRUE(Feed(600'000, 0xFF102030u));
  EXPECT_FALSE(pipeline.Blend().pixels);
  ASSERT_EQ(staging.StagedFiles().size(), 1u);
  const auto png = Staged(0);
  ASSERT_TRUE(png);
  EXPECT_EQ((std::vector<uint8_t>(png->rgb.begin(), png->rgb.begin() + 3)), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
}

TEST_F(FramePipelineTest, WidePitchStagesOnlyTheVisiblePixels) {
  host.options.keepFrames = true;
  const int32_t width = 3, height = 2, pitch = 32;
  // A row has 12 visible bytes and 20 of padding. Leaked padding would show as 0xEE, a value no
  // visible channel holds, since blue stops at 50 and red and green are 0.
  std::vector<uint8_t> bytes(static_cast<size_t>(pitch) * height, 0xEE);  // padding
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = 0xFF000000u | static_cast<uint32_t>((y * 3 + x) * 10);
      std::memcpy(&bytes[static_cast<size_t>(y * pitch + x * 4)], &p, 4);
    }
  }
  ASSERT_TRUE(pipeline.ProcessFrame(host, VideoSubtype::RGB32, {bytes.data(), pitch, bytes.size()}, width, height, 1));
  const auto png = Staged(0);
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width, width);
  ASSERT_EQ(png->height, height);
  for (int i = 0; i < width * height; ++i) {
    EXPECT_EQ(png->rgb[static_cast<size_t>(i * 3)], 0);
    EXPECT_EQ(png->rgb[static_cast<size_t>(i * 3 + 2)], i * 10);
  }
}

TEST_F(FramePipelineTest, MalformedFramesAreDroppedWithTheirTimeCounted) {
  host.options.keepFrames = true;
  std::vector<uint8_t> bytes(4 * 2 * 4, 0x80);
  // A 4 x 2 frame needs 32 bytes in rows of 16 as RGB32, and 16 bytes as YUY2. The claimed lengths
  // never exceed the 32 bytes really allocated.
  const struct {
    VideoSubtype subtype;
    int64_t stride;
    size_t length;
  } kCases[] = {
      {VideoSubtype::RGB32, 16, 31},   // one byte short
      {VideoSubtype::RGB32, -16, 32},  // bottom-up rows
      {VideoSubtype::RGB32, 18, 32},   // rows not whole pixels
      {VideoSubtype::RGB32, 12, 32},   // pitch narrower than a row
      {VideoSubtype::IYUV, 4, 11},     // the chroma planes are missing
      {VideoSubtype::YUY2, 8, 15},    {VideoSubtype::None, 16, 32},
  };
  int64_t expected = 0;
  for (const auto& c : kCases) {
    // A dropped frame still returns true, so one bad frame does not end the stage, and its 7 units
    // are added even though keepFrames is on.
    ASSERT_TRUE(pipeline.ProcessFrame(host, c.subtype, {bytes.data(), c.stride, c.length}, 4, 2, 7));
    expected += 7;
    EXPECT_EQ(pipeline.TimeAccumulator(), expected);
  }
  EXPECT_TRUE(staging.StagedFiles().empty());
  EXPECT_TRUE(pipeline.Durations().empty());
}

TEST_F(FramePipelineTest, EnlargingAreaModesStageTransparentBlack) {
  host.options.keepFrames = true;
  host.options.keepSize = false;
  host.options.width = 8;
  for (int32_t mode : {12, 13}) {
    host.options.scaleMode = mode;
    // The source is white, so any pixel the scaler wrote would differ from the expected zeros.
    // Width 4 to 8 also doubles the height from 2 to 4.
    ASSERT_TRUE(Feed(1, 0xFFFFFFFFu));
  }
  for (size_t i = 0; i < 2; ++i) {
    const auto png = Staged(i);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 8);
    EXPECT_EQ(png->height, 4);
    EXPECT_EQ(png->rgb, std::vector<uint8_t>(8 * 4 * 3, 0));
  }
}

TEST_F(FramePipelineTest, FrameWithoutAStagingFileEndsTheStage) {
  host.options.keepFrames = true;
  // A file where the staging folder was: no file can be made in it.
  std::filesystem::remove_all(dir / "tempgif");
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // frame is fed.
  std::ofstream(dir / "tempgif") << "in the way";
  EXPECT_FALSE(Feed(1));
  // No duration is recorded for a frame that has no file, which keeps the two lists in step.
  EXPECT_TRUE(pipeline.Durations().empty());
}

TEST(ScaledHeight, IsTheTruncatedProportionWithoutOverflow) {
  const struct {
    int64_t outputWidth, frameWidth, frameHeight, height;
  } kCases[] = {
      {540, 1280, 720, 303},
      {540, 1920, 1080, 303},
      {1, 1920, 1080, 0},
      {540, 540, 300, 300},
      {7, 3, 2, 4},
      {540, 0, 720, 0},
      // 100000 * 65535 does not fit 32 bits; the 64-bit result is exact.
      {100'000, 3, 65'535, 2'184'500'000},
  };
  // 540 * 720 / 1280 is 303.75 and gives 303; 1 * 1080 / 1920 gives 0, so callers can get an empty
  // height. A frame width of 0 also yields 0 instead of a division by zero.
  for (const auto& c : kCases) {
    EXPECT_EQ(ScaledHeight(c.outputWidth, c.frameWidth, c.frameHeight), c.height)
        << c.outputWidth << " " << c.frameWidth << "x" << c.frameHeight;
  }
}

TEST(OutputSize, ScalesOnlyWhenTheWidthDiffers) {
  FrameOptions options;
  options.width = 540;
  EXPECT_EQ(ChooseOutputSize(options, 1280, 720).height, 303);
  EXPECT_TRUE(ChooseOutputSize(options, 1280, 720).scaled);
  EXPECT_FALSE(ChooseOutputSize(options, 540, 720).scaled);
  // keepSize wins over the width of 540 that is still set.
  options.keepSize = true;
  const OutputSize same = ChooseOutputSize(options, 1280, 720);
  EXPECT_FALSE(same.scaled);
  EXPECT_EQ(same.width, 1280);
  EXPECT_EQ(same.height, 720);
}

uint8_t BlendByte(uint8_t blend, uint8_t frame, int32_t weight) {
  ArgbBuffer b = ArgbBuffer::Allocate(1, 1);
  // All four bytes get the same value, so reading back the lowest one is enough.
  b.pixels[0] = 0x01010101u * blend;
  const uint32_t f = 0x01010101u * frame;
  BlendInto(b, ArgbView{&f, 1, 1, 1}, weight);
  return static_cast<uint8_t>(b.pixels[0] & 0xFF);
}

TEST(BlendInto, MovesEachByteByTheFlooredWeightedDifference) {
  EXPECT_EQ(BlendByte(0, 255, 127), 126);
  // Flooring favours the downward move: -255 * 127 / 256 = -126.5 becomes -127, while the same
  // step upward above gives only 126.
  EXPECT_EQ(BlendByte(255, 0, 127), 128);
  EXPECT_EQ(BlendByte(100, 100, 85), 100);
  EXPECT_EQ(BlendByte(10, 9, 1), 9);  // floor(-1/256) = -1
  // 255 / 256 floors to 0, so even the largest weight here leaves a byte one below its target.
  EXPECT_EQ(BlendByte(9, 10, 255), 9);
}

class BlendForms : public ::testing::TestWithParam<KernelForm> {};

TEST_P(BlendForms, RowsMatchThePlainRows) {
  const BlendRowFn fastRow = SourceKernelsOf(GetParam()).blendRow;
  GIFAPI_SKIP_UNLESS_RUNNABLE(GetParam(), fastRow);
  std::mt19937 rng(7);
  // An SSE2 register holds four pixels: the widths cover less than one register, whole registers,
  // and whole registers with one to three pixels over.
  for (int32_t width : {1, 3, 4, 5, 7, 8, 13, 64, 257}) {
    for (int32_t weight : {0, 1, 63, 85, 127, 128, 200, 255}) {
      std::vector<uint32_t> frame(static_cast<size_t>(width)), plain(frame.size());
      for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = rng();
        plain[i] = rng();
      }
      // Copied before the plain row is blended in place, so both forms start from the same pixels.
      std::vector<uint32_t> fast = plain;
      BlendRowScalar(plain.data(), frame.data(), width, weight);
      fastRow(fast.data(), frame.data(), width, weight);
      ASSERT_EQ(plain, fast) << "width " << width << " weight " << weight;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, BlendForms, ::testing::Values(KernelForm::kSse2), test::KernelFormParamName);

TEST(BlendInto, HonoursTheFrameStride) {
  ArgbBuffer blend = ArgbBuffer::Allocate(2, 2);
  // BlendInto reads the old blend values, so they must be set first.
  std::fill_n(blend.pixels.get(), 4, 0u);
  // The third pixel of each row is padding. Taking the rows as packed would mix 0x12345678 into
  // the second output row, which must stay 0.
  const uint32_t frame[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x12345678u, 0x00000000u, 0x00000000u, 0x12345678u};
  BlendInto(blend, ArgbView{frame, 3, 2, 2}, 127);
  EXPECT_EQ(blend.pixels[0], 0x7E7E7E7Eu);
  EXPECT_EQ(blend.pixels[1], 0x7E7E7E7Eu);
  EXPECT_EQ(blend.pixels[2], 0u);
  EXPECT_EQ(blend.pixels[3], 0u);
}

}  // namespace
}  // namespace gifapi
