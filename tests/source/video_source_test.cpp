/*
 * Checks how VideoSource opens a clip, agrees a pixel format and pumps samples into a
 * FramePipeline, with a scripted FakeVideoReader in place of a decoder. A test edits the script
 * through the fixture's raw pointer, calls Open, which hands the fake to the source and prepares
 * staging, and then calls Process. Results are read from the captured stdout trace, the host's
 * checkpoints, the reader log and the pipeline's durations. The table tests skip Open: they put a
 * reader and subtype straight into a local VideoSource, and those that process samples prepare
 * staging themselves.
 */
#include "source/video_source.h"

#include <gtest/gtest.h>

#include <string>

#include "common/test_paths.h"
#include "fake_video_reader.h"
#include "video_test_support.h"

namespace gifapi {
namespace {

using platform::VideoSubtype;
using test::FakeVideoReader;
using test::U16;

// The factory captures the caller's pointer by reference, so that pointer must outlive it. A
// successful call moves the fake out and leaves the pointer null, which means a second call, or a
// call after fake.reset(), takes the unreadable input path.
VideoReaderFactory Giving(std::unique_ptr<FakeVideoReader>& fake) {
  return [&fake](const std::u16string&, std::unique_ptr<platform::VideoReader>& reader) -> Status {
    if (!fake) return Status(ErrorCode::kInputUnreadable, "clip.mp4: not a video that can be decoded");
    reader = std::move(fake);
    return Status::Ok();
  };
}

// Durations are in units of 10,000,000 per second and both divisions truncate. At 25/1 a frame
// lasts 400,000 units, so 100,000,000 units give 250 frames. At 30000/1001 a frame lasts 333,666
// units and 600,000,000 / 333,666 gives 1798. A rate above 10,000,000 per second makes the frame
// duration 0, which must yield 0 and not a division by zero.
TEST(EstimateFrameCount, DividesTheDurationByTheFrameDuration) {
  const struct {
    int64_t duration;
    uint32_t numerator, denominator;
    int32_t estimate;
  } kCases[] = {
      {100'000'000, 25, 1, 250},
      {600'000'000, 30000, 1001, 1798},  // frames of 333,666 units
      {0, 30, 1, 0},
      {100'000'000, 0, 1, 0},           // no rate
      {100'000'000, 30, 0, 0},          // a zero frame duration
      {100'000'000, 20'000'001, 1, 0},  // frame duration truncates to 0
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EstimateFrameCount(c.duration, c.numerator, c.denominator), c.estimate)
        << c.duration << " " << c.numerator << "/" << c.denominator;
  }
}

// Member order matters here: path is built from dir, log and reader are taken from fake, and
// pipeline refers to staging and table, so each must be declared after what it uses. SetUp starts
// the pipeline with an interval of 500,000 units, 20 frames per second.
class VideoSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { pipeline.Begin(500'000, nullptr); }

  // Opens `fake` as <dir>/clip.mp4; the trace it wrote is in `trace`.
  bool Open() {
    testing::internal::CaptureStdout();
    const bool opened = source.OpenVideo(path, Giving(fake), staging).ok();
    trace = testing::internal::GetCapturedStdout();
    return opened;
  }
  // Replaces the trace left by Open, so a test that wants the opening line must look at it before
  // calling this.
  Status Process() {
    testing::internal::CaptureStdout();
    const Status status = source.ProcessSamples(host, pipeline);
    trace = testing::internal::GetCapturedStdout();
    return status;
  }

  test::TempDir dir;
  std::u16string path = U16(dir / "clip.mp4");
  std::unique_ptr<FakeVideoReader> fake = std::make_unique<FakeVideoReader>();
  // Shares ownership of the log, so it can still be inspected after the fake has moved into the
  // source or been destroyed.
  std::shared_ptr<test::FakeReaderLog> log = fake->log;
  // Stays usable after Open because moving the unique_ptr does not move the object. It owns
  // nothing, and it dangles once fake.reset() has run.
  FakeVideoReader* reader = fake.get();
  StagingStore staging;
  ColorWeightTablePtr table = NewColorWeightTable();
  FramePipeline pipeline{staging, *table};
  test::FixedHost host;
  VideoSource source;
  std::string trace;
};

TEST_F(VideoSourceTest, OpenSelectsOnlyTheFirstVideoStreamAndPreparesStaging) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(trace, "open" + (dir / "clip.mp4").string() + "\n");
  // The order is part of the check: all streams are switched off before the first video stream is
  // switched on. The other way round would deselect the video again.
  EXPECT_EQ(log->selections, (std::vector<std::pair<uint32_t, bool>>{{platform::kAllStreams, false},
                                                                     {platform::kFirstVideoStream, true}}));
  EXPECT_EQ(source.subtype, VideoSubtype::RGB32);
  EXPECT_EQ(source.inputPath, path);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "tempgif"));
  EXPECT_TRUE(staging.CreatedFolder());
}

// The number of questions equals the place of the first accepted subtype in the order RGB32, YUY2,
// IYUV, YV12. With YUY2 and IYUV accepted, RGB32 is refused and YUY2 agreed, so two were asked and
// IYUV is not reached.
TEST_F(VideoSourceTest, SubtypesAreAskedInPreferenceOrder) {
  const struct {
    std::set<VideoSubtype> accepted;
    VideoSubtype agreed;
    size_t asked;
  } kCases[] = {
      {{VideoSubtype::RGB32, VideoSubtype::YV12}, VideoSubtype::RGB32, 1},
      {{VideoSubtype::YUY2, VideoSubtype::IYUV}, VideoSubtype::YUY2, 2},
      {{VideoSubtype::IYUV, VideoSubtype::YV12}, VideoSubtype::IYUV, 3},
      {{VideoSubtype::YV12}, VideoSubtype::YV12, 4},
  };
  for (const auto& c : kCases) {
    auto r = std::make_unique<FakeVideoReader>();
    r->accepted = c.accepted;
    auto asked = r->log;
    VideoSource s;
    s.reader = std::move(r);
    EXPECT_TRUE(s.ConfigureDecoder(platform::kFirstVideoStream).ok());
    EXPECT_EQ(s.subtype, c.agreed);
    EXPECT_EQ(asked->asked.size(), c.asked);
  }
}

TEST_F(VideoSourceTest, NoAcceptableSubtypeFailsTheOpenBeforeStaging) {
  // An empty set makes the fake refuse all four candidates. The subtype then stays None, and no
  // tempgif folder may appear because the format is settled before staging is prepared.
  reader->accepted = {};
  EXPECT_FALSE(Open());
  EXPECT_EQ(log->asked, (std::vector<VideoSubtype>{VideoSubtype::RGB32, VideoSubtype::YUY2, VideoSubtype::IYUV,
                                                   VideoSubtype::YV12}));
  EXPECT_EQ(source.subtype, VideoSubtype::None);
  EXPECT_FALSE(std::filesystem::exists(dir / "tempgif"));
}

TEST_F(VideoSourceTest, MissingReaderFailsTheOpenBeforeStaging) {
  fake.reset();
  EXPECT_FALSE(Open());
  EXPECT_EQ(trace, "open" + (dir / "clip.mp4").string() + "\n");
  EXPECT_FALSE(source.reader);
  EXPECT_FALSE(std::filesystem::exists(dir / "tempgif"));
}

TEST_F(VideoSourceTest, FormatFailureGivesZeroSizeAndKeepsTheRate) {
  ASSERT_TRUE(Open());
  uint32_t w = 9, h = 9;
  source.GetVideoFormat(w, h);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(source.rateNumerator, 30u);
  reader->formatStatus = Status(ErrorCode::kInternal);
  // The new rate must not show up: when the format query fails, the size is zeroed but the rate of
  // 30 from the earlier success is kept.
  reader->rateNumerator = 50;
  source.GetVideoFormat(w, h);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(source.rateNumerator, 30u);
}

TEST_F(VideoSourceTest, TraceShowsEveryReadAndFlag) {
  reader->script = test::RgbStream(4, 2, 2, 0, 333'333);
  test::ScriptedRead tick;
  tick.read.flags = platform::kFlagStreamTick | platform::kFlagNewStream;
  tick.read.time = -5;
  tick.read.streamIndex = 3;
  // The tick goes in at index 1 and the type change then at index 2, so the reads run sample,
  // tick, change, sample, end of stream. Five reads are traced, but the closing line counts just
  // the two that carried a sample.
  reader->script.insert(reader->script.begin() + 1, tick);
  test::ScriptedRead changed;
  changed.read.flags = platform::kFlagNativeTypeChanged | platform::kFlagCurrentTypeChanged;
  changed.read.time = 333'333;
  reader->script.insert(reader->script.begin() + 2, changed);
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Process().ok());
  EXPECT_EQ(trace,
            "Frame 1 : Stream 0 (0)\n"
            "Frame 2 : Stream 3 (-5)\n"
            "\tNew stream\n"
            "\tStream tick\n"
            "Frame 3 : Stream 0 (333333)\n"
            "\tNative type changed\n"
            "\tCurrent type changed\n"
            "Frame 4 : Stream 0 (333333)\n"
            "Frame 5 : Stream 0 (0)\n"
            "\tEnd of stream\n"
            "Processed 2 samples\n");
  // The type change agreed the subtype again.
  EXPECT_EQ(log->asked.size(), 2u);
}

TEST_F(VideoSourceTest, ProgressCountsReadsAgainstTheEstimate) {
  reader->script = test::RgbStream(4, 2, 3, 0, 333'333);
  // One frame at 30 per second lasts 333,333 units, and 10,000,000 / 333,333 truncates to 30.
  // Three samples and the end of stream make four reads, with a checkpoint ahead of each, so
  // progress runs from 0 to 3.
  reader->duration = 10'000'000;  // 30 frames at 30 per second
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Process().ok());
  EXPECT_EQ(host.checkpoints,
            (std::vector<test::CheckpointCall>{{0, 2, 0, 30}, {0, 2, 1, 30}, {0, 2, 2, 30}, {0, 2, 3, 30}}));
}

TEST_F(VideoSourceTest, MissingDurationGivesEstimateZeroAndStillReadsEverything) {
  reader->script = test::RgbStream(4, 2, 3, 0, 333'333);
  reader->durationStatus = Status(ErrorCode::kUnsupported);
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Process().ok());
  EXPECT_EQ(host.checkpoints.back(), (test::CheckpointCall{0, 2, 3, 0}));
  EXPECT_NE(trace.find("Processed 3 samples\n"), std::string::npos);
}

TEST_F(VideoSourceTest, StopAtACheckpointSaysStopped) {
  reader->script = test::RgbStream(4, 2, 10, 0, 333'333);
  // Checkpoints count from 0, so the fourth one answers stop. It comes before its read, which
  // leaves the log at three reads.
  host.stopAt = 3;
  ASSERT_TRUE(Open());
  EXPECT_EQ(Process().code(), ErrorCode::kStopped);
  EXPECT_EQ(log->reads, 3);
  // A stop is neither success nor failure in the trace, so neither closing line may be printed.
  EXPECT_EQ(trace.find("Processed"), std::string::npos);
  EXPECT_EQ(trace.find("FAILED"), std::string::npos);
}

// A failed read ends the stage at once. A buffer failure does not: the loop goes on, and a later
// good sample replaces the status, so a bad buffer at index 0 still ends in kOk. The same failure
// on the pass that carries the end of stream has nothing after it to replace it and is returned.
TEST_F(VideoSourceTest, FailuresEndTheStageWithTheirStatus) {
  const Status kBad(ErrorCode::kInputUnreadable, "a damaged frame");
  const struct {
    const char* name;
    int failAt;      // script index
    bool readFails;  // else the buffer fails
    bool lastPass;   // the failing sample carries the end of stream
    ErrorCode expected;
  } kCases[] = {
      {"read", 1, true, false, ErrorCode::kInputUnreadable},
      {"buffer on the final pass", 2, false, true, ErrorCode::kInputUnreadable},
      {"buffer earlier, forgotten", 0, false, false, ErrorCode::kOk},
  };
  // OpenVideo is bypassed in this test, so the folder for staged frames has to be prepared here.
  ASSERT_TRUE(staging.PrepareStaging(path).ok());
  pipeline.Begin(500'000, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = std::make_unique<FakeVideoReader>();
    r->script = test::RgbStream(4, 2, 3, 0, 333'333);
    auto& step = r->script[static_cast<size_t>(c.failAt)];
    if (c.readFails)
      step.status = kBad;
    else
      step.read.bufferStatus = kBad;
    if (c.lastPass) step.read.flags |= platform::kFlagEndOfStream;
    VideoSource s;
    s.reader = std::move(r);
    s.subtype = VideoSubtype::RGB32;
    testing::internal::CaptureStdout();
    const Status processed = s.ProcessSamples(host, pipeline);
    EXPECT_EQ(processed.code(), c.expected);
    const std::string out = testing::internal::GetCapturedStdout();
    const bool failed = c.expected != ErrorCode::kOk;
    if (failed) {
      EXPECT_EQ(processed.message(), "a damaged frame");
    }
    // Comparing the search result with the flag checks both directions: the failure line must be
    // there for a failing case and absent for a good one.
    EXPECT_EQ(out.find("ProcessSamples FAILED, hr = 0x80004005\n") != std::string::npos, failed) << out;
    EXPECT_EQ(out.find("Processed") != std::string::npos, !failed) << out;
  }
}

TEST_F(VideoSourceTest, FailedRetypingEndsTheStage) {
  test::ScriptedRead changed;
  changed.read.flags = platform::kFlagNativeTypeChanged;
  reader->script = {changed};
  ASSERT_TRUE(Open());
  // Emptied after Open, so the first agreement succeeds and it is the renewed one, set off by the
  // type change, that fails.
  reader->accepted = {};
  EXPECT_EQ(Process().code(), ErrorCode::kUnsupported);
  EXPECT_NE(trace.find("ProcessSamples FAILED, hr = 0xc00d36b4\n"), std::string::npos);
}

TEST_F(VideoSourceTest, FirstSampleTimeStartsTheAccumulator) {
  // Two seconds before the first frame: the first frame covers them, the
  // others are sampled as usual, and nothing of the time is lost.
  reader->script = test::RgbStream(4, 2, 30, 20'000'000, 333'333);
  ASSERT_TRUE(Open());
  pipeline.Begin(500'000, nullptr);
  host.options.keepSize = true;
  EXPECT_TRUE(Process().ok());
  ASSERT_EQ(pipeline.Durations().size(), 20u);
  EXPECT_EQ(pipeline.Durations()[0], 20'000'000);
  int64_t total = pipeline.TimeAccumulator();
  for (int64_t d : pipeline.Durations()) total += d;
  // The expected sum is 20,000,000 + 9,999,990 = 29,999,990. After the first entry, 19 entries of
  // 500,000 take 9,500,000 and leave 499,990 in the accumulator, just short of another frame.
  EXPECT_EQ(total, 20'000'000 + 30 * 333'333);
}

TEST_F(VideoSourceTest, PlainBuffersGetTheirStrideFromTheSubtype) {
  // Without a pitch: RGB32 rows are length / height bytes, YUY2 rows width * 2,
  // planar rows width. A buffer one byte short of that layout is dropped.
  const struct {
    VideoSubtype subtype;
    size_t length;
    bool staged;
  } kCases[] = {
      {VideoSubtype::RGB32, 3 * 24, true},  // rows of 24 bytes for 4 pixels
      {VideoSubtype::RGB32, 3 * 16 - 1, false},
      {VideoSubtype::YUY2, 3 * 8, true},
      {VideoSubtype::YUY2, 3 * 8 - 1, false},
      {VideoSubtype::IYUV, 4 * 2 * 3 / 2 + 2, false},  // odd height reads past 4:2:0 planes
  };
  ASSERT_TRUE(staging.PrepareStaging(path).ok());
  // Keeps frames regardless of the sampling interval; otherwise a sample lasting 1 unit would fall
  // far short of the 500,000 needed for a frame.
  host.options.keepFrames = true;
  host.options.keepSize = true;
  // The fake is 4 pixels wide and 3 rows high here. For RGB32, 72 bytes give a stride of 24, which
  // is enough, while 47 / 3 truncates to 15, below the 16 bytes a row needs. For YUY2 the stride
  // is fixed at 8, so 23 bytes miss the end of the last row.
  for (const auto& c : kCases) {
    auto r = std::make_unique<FakeVideoReader>();
    r->height = 3;
    test::ScriptedRead sample;
    sample.read.hasSample = true;
    sample.read.duration = 1;
    sample.read.buffer.hasPitch = false;
    sample.bytes.assign(c.length, 128);
    r->script = {sample};
    VideoSource s;
    s.reader = std::move(r);
    s.subtype = c.subtype;
    // Staging is shared by all cases, so the difference in count tells what this case added. A
    // dropped buffer adds nothing, yet processing still returns success.
    const size_t before = staging.StagedFiles().size();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(s.ProcessSamples(host, pipeline).ok());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(staging.StagedFiles().size() - before, c.staged ? 1u : 0u)
        << static_cast<int>(c.subtype) << " " << c.length;
  }
}

TEST_F(VideoSourceTest, SampleWithoutDurationCountsZero) {
  auto reads = test::RgbStream(4, 2, 2, 0, 333'333);
  // The second sample has a script duration, but its status says it could not be obtained. It must
  // be recorded as 0 and still be kept as a frame.
  reads[1].read.durationStatus = Status(ErrorCode::kUnsupported);
  reader->script = reads;
  ASSERT_TRUE(Open());
  host.options.keepFrames = true;
  host.options.keepSize = true;
  EXPECT_TRUE(Process().ok());
  EXPECT_EQ(pipeline.Durations(), (std::vector<int64_t>{333'333, 0}));
}

}  // namespace
}  // namespace gifapi
