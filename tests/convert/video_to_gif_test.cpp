// Video conversion end to end: real clips made with the ffmpeg program, and a
// scripted reader for the cases a real file cannot stage.
#include "convert/video_to_gif.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "convert/run_conversion.h"
#include "convert/test_host.h"
#include "source/fake_video_reader.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::U16;

// Converts short clips and scripted streams to GIF and checks the frames, delays, progress calls,
// trace output and the files left behind. Real clips are encoded once per suite and copied into a
// new folder for each test, then go through TestHost. The host's callback is a plain function, so
// Record reaches the running test through two globals that SetUp sets and TearDown clears. The
// scripted tests drive VideoToGif directly: opening creates the staging folder tempgif beside the
// clip, and converting or destroying the converter must remove it.
struct Call {
  int32_t step, totalStep, progress, total;
  bool operator==(const Call&) const = default;
};

// The callback of the running test: records every call and answers with
// `answer`.
std::vector<Call>* gCalls = nullptr;
// When empty, every call is answered with "go on".
std::function<bool(const Call&)> gAnswer;

// The call is stored before the answer is asked for, so the call that stops a conversion is the
// last one in the list. 1 continues and 0 stops.
int32_t GIFAPI_CALL Record(int32_t step, int32_t totalStep, int32_t progress, int32_t total) {
  const Call call{step, totalStep, progress, total};
  if (gCalls) gCalls->push_back(call);
  return !gAnswer || gAnswer(call) ? 1 : 0;
}

// A missing folder counts as empty; iterating over it directly would throw.
size_t EntriesIn(const fs::path& folder) {
  return fs::is_directory(folder) ? static_cast<size_t>(std::distance(fs::directory_iterator(folder), {})) : 0;
}

// Clips shared by the suite: 3 s of 160 x 120 at 30 frames per second, and a
// file with sound and no picture.
class VideoToGifClipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without ffmpeg `clips` stays null and `made` false, and SetUp has to end each test before it
    // touches them.
    if (!test::FfmpegAvailable()) return;
    clips = new test::TempDir;
    const auto clip = [](const std::string& name, const std::string& rate, const std::string& codec,
                         const std::vector<std::string>& more = {}) {
      auto args = test::TestSource(160, 120, rate, 3.0);
      for (const std::string& a : {std::string("-c:v"), codec, std::string("-pix_fmt"), std::string("yuv420p")})
        args.push_back(a);
      // Extra options come last, after the input and codec, so ffmpeg applies them to the output
      // file.
      args.insert(args.end(), more.begin(), more.end());
      return test::MakeClip(*clips / name, args);
    };
    const std::string mp4 = test::Mp4VideoEncoder();
    // The index first, so that a truncated copy still opens and breaks off
    // in the middle of its samples.
    made = clip("clip30.mp4", "30", mp4) && clip("clip60.mp4", "60", mp4) &&
           clip("indexfirst.mp4", "30", mp4, {"-movflags", "+faststart"}) &&
           test::MakeClip(*clips / "sound.mp4", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
    // Kept apart from `made`: a missing wmv2 encoder skips only the Windows Media test and not the
    // whole suite.
    hasWmv = test::FfmpegHasEncoder("wmv2") && clip("clip30.wmv", "30", "wmv2");
  }
  static void TearDownTestSuite() {
    delete clips;
    clips = nullptr;
  }

  void SetUp() override {
    // Must come before the copies, which dereference `clips`.
    GIFAPI_REQUIRE_FFMPEG();
    ASSERT_TRUE(made) << "fixture clips could not be made";
    fs::copy_file(*clips / "clip30.mp4", dir / "clip.mp4");
    fs::copy_file(*clips / "sound.mp4", dir / "sound.mp4");
    fs::copy_file(*clips / "clip60.mp4", dir / "clip60.mp4");
    // Tests get their own copies because some alter them; the truncation test cuts this one in
    // half.
    fs::copy_file(*clips / "indexfirst.mp4", dir / "cut.mp4");
    if (hasWmv) fs::copy_file(*clips / "clip30.wmv", dir / "clip.wmv");
    host.callback = Record;
    gCalls = &calls;
    gAnswer = nullptr;
  }
  void TearDown() override {
    // `calls` dies with the fixture, so the global pointer must not outlive the test.
    gCalls = nullptr;
    gAnswer = nullptr;
  }

  // Converts `input` to out.gif; the trace lines it printed are in `trace`.
  int32_t Convert(const std::string& input) {
    host.inputs = {U16(dir / input)};
    testing::internal::CaptureStdout();
    // The printed trace is captured even when the conversion fails, so failing cases can check it
    // too.
    const int32_t result = host.Select(U16(output));
    trace = testing::internal::GetCapturedStdout();
    return result;
  }

  std::optional<test::GifImage> Output() const { return test::ReadGif(output); }

  static inline test::TempDir* clips = nullptr;
  static inline bool made = false;
  static inline bool hasWmv = false;
  test::TempDir dir;
  // Initialised from `dir`, which therefore has to be declared first.
  fs::path output = dir / "out.gif";
  test::TestHost host;
  std::vector<Call> calls;
  std::string trace;
};

// One conversion with the defaults: the frames, what the host saw, and the
// trace.
TEST_F(VideoToGifClipTest, DefaultsSampleToTwentyFramesPerSecondAtWidth540) {
  ASSERT_EQ(Convert("clip.mp4"), 1);
  const auto gif = Output();
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 540);
  // The height follows the 160 x 120 source: 540 * 120 / 160 = 405. The 60 frames below are 3 s at
  // 20 per second, 5 hundredths each.
  EXPECT_EQ(gif->height, 405);
  EXPECT_EQ(gif->loopCount, 0xFFFF);
  ASSERT_EQ(gif->frames.size(), 60u);
  for (const auto& frame : gif->frames) EXPECT_EQ(frame.delay, 5);
  EXPECT_FALSE(fs::exists(dir / "tempgif"));

  // Stage 0: one checkpoint per read (90 frames and the end-of-stream read)
  // against the estimate of 3 s / 333,333 units; stage 1: one per staged frame.
  std::vector<Call> expected;
  // Times are in units of 100 ns, so 3 s is 30,000,000, and divided by 333,333 that gives 90. The
  // loop includes 90 because the end-of-stream read reports as well, which makes 91 calls.
  for (int32_t i = 0; i <= 90; ++i) expected.push_back({0, 2, i, 90});
  for (int32_t i = 0; i < 60; ++i) expected.push_back({1, 2, i, 60});
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(host.step, 1);
  EXPECT_EQ(host.progress, 59);

  const std::string open = "open" + (dir / "clip.mp4").string() + "\n";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(trace.rfind(open, 0), 0u) << trace.substr(0, 200);
  // 23 is the length of the expected line with its newline.
  EXPECT_EQ(trace.substr(open.size(), 23), "Frame 1 : Stream 0 (0)\n");
  EXPECT_NE(trace.find("Frame 2 : Stream 0 (333333)\n"), std::string::npos);
  // The 91st read brings no picture; it is the one that reports the end of the stream, so 90
  // samples are counted.
  EXPECT_NE(trace.find("Frame 91 : Stream 0 ("), std::string::npos);
  EXPECT_TRUE(trace.ends_with(")\n\tEnd of stream\nProcessed 90 samples\n")) << trace.substr(trace.size() - 80);
}

TEST_F(VideoToGifClipTest, KeepEveryFrameGivesEachSourceFrameItsOwnDelay) {
  host.keepFrames = true;
  host.keepSize = true;
  ASSERT_EQ(Convert("clip.mp4"), 1);
  const auto gif = Output();
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->frames.size(), 90u);
  // 3.00 s: 3 and 4 hundredths, as the rounded end times fall.
  int total = 0;
  // One frame lasts 3.33 hundredths. End times 3.33, 6.67 and 10 round to 3, 7 and 10, which gives
  // delays 3, 4, 3. Rounding the ends and not the single delays keeps the sum at 300.
  for (const auto& frame : gif->frames) {
    EXPECT_TRUE(frame.delay == 3 || frame.delay == 4) << frame.delay;
    total += frame.delay;
  }
  EXPECT_EQ(total, 300);
}

// The GIF lasts as long as the 3 s clip at every output rate, also above the
// source's 30 frames per second; rates of whole hundredths keep whole delays.
TEST_F(VideoToGifClipTest, EveryOutputRateKeepsTheClipsLength) {
  host.keepSize = true;
  // At 15 per second the ends 6.67, 13.33 and 20 round to 7, 13 and 20: delays 7, 6, 7. At 40,
  // three source frames share four slots of 2.5 hundredths, so the third frame holds two of them:
  // 3, 2, 5. From 40 upwards the count stays at the 90 source frames, as no frame is repeated.
  const struct {
    int32_t fps;
    size_t frames;
    std::vector<int> firstDelays;
  } kCases[] = {
      {15, 45, {7, 6, 7, 7, 6, 7}}, {20, 60, {5, 5, 5, 5, 5, 5}},  {40, 90, {3, 2, 5, 3, 2, 5}},
      {60, 90, {3, 4, 3, 3, 4, 3}}, {120, 90, {3, 4, 3, 3, 4, 3}},
  };
  for (const auto& c : kCases) {
    host.fps = c.fps;
    ASSERT_EQ(Convert("clip.mp4"), 1) << c.fps;
    const auto gif = Output();
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->frames.size(), c.frames) << c.fps;
    std::vector<int> delays;
    int total = 0;
    for (const auto& frame : gif->frames) {
      // Only the first few delays are compared exactly; the total runs over all frames.
      if (delays.size() < c.firstDelays.size()) delays.push_back(frame.delay);
      total += frame.delay;
    }
    EXPECT_EQ(delays, c.firstDelays) << c.fps;
    EXPECT_NEAR(total, 300, 1) << c.fps;
  }
}

TEST_F(VideoToGifClipTest, InputWidthKeepsTheSourceSize) {
  host.keepSize = true;
  ASSERT_EQ(Convert("clip.mp4"), 1);
  const auto gif = Output();
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 160);
  EXPECT_EQ(gif->height, 120);
  EXPECT_EQ(gif->frames.size(), 60u);
}

// The area filter only shrinks: a video it would enlarge is refused with
// its reason before anything is read (not an all-black GIF).
TEST_F(VideoToGifClipTest, AreaFilterRefusesToEnlargeTheVideo) {
  for (const int32_t mode : {12, 13}) {
    host.scaleFilter = mode;
    // 320 is twice the source width and must be refused; 80 is half of it and must work on the
    // same host right after the refusal.
    host.width = 320;
    EXPECT_EQ(Convert("clip.mp4"), 0);
    EXPECT_EQ(host.lastStatus.code(), ErrorCode::kAreaFilterEnlarges) << host.lastStatus.message();
    EXPECT_NE(host.lastStatus.message().find("160x120"), std::string::npos) << host.lastStatus.message();
    EXPECT_FALSE(fs::exists(output));
    host.width = 80;
    ASSERT_EQ(Convert("clip.mp4"), 1);
    EXPECT_EQ(Output()->width, 80);
    // The next mode again expects that no output exists after its refusal.
    fs::remove(output);
  }
}

TEST_F(VideoToGifClipTest, BlendAveragesSixtyFramesPerSecondIntoTwenty) {
  host.keepSize = true;
  host.frameBlend = true;
  ASSERT_EQ(Convert("clip60.mp4"), 1);
  const auto gif = Output();
  ASSERT_TRUE(gif);
  // 180 source frames, three per output frame.
  EXPECT_EQ(gif->frames.size(), 60u);
  for (const auto& frame : gif->frames) EXPECT_EQ(frame.delay, 5);
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
}

TEST_F(VideoToGifClipTest, WindowsMediaClipConverts) {
  if (!hasWmv) GTEST_SKIP() << "ffmpeg has no wmv2 encoder";
  host.keepSize = true;
  ASSERT_EQ(Convert("clip.wmv"), 1);
  const auto gif = Output();
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 160);
  // One frame of tolerance, since the container's times need not end exactly on an output
  // interval.
  EXPECT_NEAR(static_cast<double>(gif->frames.size()), 60.0, 1.0);
}

TEST_F(VideoToGifClipTest, TruncatedClipEndsCleanly) {
  // Half the bytes are gone but the index at the front survives, so the clip can open and then run
  // out of samples.
  fs::resize_file(dir / "cut.mp4", fs::file_size(dir / "cut.mp4") / 2);
  host.keepSize = true;
  const int32_t result = Convert("cut.mp4");
  // Either outcome is accepted: a shorter GIF that reads back, or a failure without an output
  // file. The staging folder must be gone both ways.
  if (result == 1) {
    const auto gif = Output();
    ASSERT_TRUE(gif);
    EXPECT_LT(gif->frames.size(), 60u);
  } else {
    EXPECT_FALSE(fs::exists(output));
  }
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
}

// Solid colours through both decoded paths: 4:2:0 limited range arrives as
// IYUV and goes through the library's own converter; 4:4:4 arrives as RGB32
// from the platform.
TEST_F(VideoToGifClipTest, SolidColoursSurviveEitherDecodedPath) {
  const struct {
    const char* pixelFormat;
    const char* color;
    int red, green, blue;
  } kCases[] = {
      {"yuv420p", "0xFF0000", 254, 0, 0},
      {"yuv420p", "0x3060C0", 0x30, 0x60, 0xC0},
      {"yuv444p", "0xFF0000", 254, 0, 0},
      {"yuv444p", "0x3060C0", 0x30, 0x60, 0xC0},
  };
  host.keepSize = true;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pixelFormat) + " " + c.color);
    // The name holds format and colour, so no case reads the clip of another.
    const fs::path clip = dir / (std::string("solid_") + c.pixelFormat + "_" + c.color + ".mp4");
    ASSERT_TRUE(test::MakeClip(clip, {"-f", "lavfi", "-i", std::string("color=c=") + c.color + ":s=64x48:r=30:d=0.5",
                                      "-c:v", test::Mp4VideoEncoder(), "-pix_fmt", c.pixelFormat}));
    ASSERT_EQ(Convert(clip.filename().string()), 1);
    const auto gif = Output();
    ASSERT_TRUE(gif);
    ASSERT_FALSE(gif->frames.empty());
    const auto canvas = test::CompositeFrames(*gif).back();
    // Byte offset of pixel (32, 24) in the 64 x 48 RGBA canvas: (24 * 64 + 32) * 4 = 6272.
    const size_t centre = (static_cast<size_t>(24) * 64 + 32) * 4;
    // The tolerance of 4 covers rounding in the YUV conversion and loss in encoding.
    EXPECT_NEAR(canvas[centre], c.red, 4);
    EXPECT_NEAR(canvas[centre + 1], c.green, 4);
    EXPECT_NEAR(canvas[centre + 2], c.blue, 4);
    EXPECT_EQ(canvas[centre + 3], 255);
  }
}

TEST_F(VideoToGifClipTest, StopWhileReadingLeavesNothing) {
  // Refuses the checkpoint with progress 30 in the reading stage, before any frame is encoded.
  gAnswer = [](const Call& c) { return !(c.step == 0 && c.progress == 30); };
  EXPECT_EQ(Convert("clip.mp4"), 0);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
  // No further callback may follow the refusal, so the refused call is the last one recorded.
  EXPECT_EQ(calls.back(), (Call{0, 2, 30, 90}));
}

TEST_F(VideoToGifClipTest, StopWhileEncodingKeepsTheFramesWrittenSoFar) {
  host.keepSize = true;
  // The checkpoint comes before its frame is written: refusing progress 10 leaves frames 0 to 9,
  // hence 10 in the file. Unlike a stop while reading, the output stays although the result is 0.
  gAnswer = [](const Call& c) { return !(c.step == 1 && c.progress == 10); };
  EXPECT_EQ(Convert("clip.mp4"), 0);
  const auto gif = Output();
  ASSERT_TRUE(gif);  // a complete stream
  EXPECT_EQ(gif->frames.size(), 10u);
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
}

TEST_F(VideoToGifClipTest, ExistingStagingFolderAndAStrangersFileStay) {
  fs::create_directory(dir / "tempgif");
  // A folder that was there before, with a file the converter did not make, must survive; only the
  // converter's own staged frames may go.
  std::ofstream(dir / "tempgif" / "notes.txt") << "someone else's";
  host.keepSize = true;
  ASSERT_EQ(Convert("clip.mp4"), 1);
  EXPECT_TRUE(fs::is_regular_file(dir / "tempgif" / "notes.txt"));
  EXPECT_EQ(EntriesIn(dir / "tempgif"), 1u);
}

TEST_F(VideoToGifClipTest, FileWithoutVideoFailsAndLeavesNothing) {
  EXPECT_EQ(Convert("sound.mp4"), 0);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
  // The trace ends after the open line, so no sample was read.
  EXPECT_EQ(trace, "open" + (dir / "sound.mp4").string() + "\n");
}

TEST_F(VideoToGifClipTest, SecondConversionOnTheHandleStartsAfresh) {
  host.keepSize = true;
  ASSERT_EQ(Convert("clip.mp4"), 1);
  ASSERT_EQ(Convert("clip.mp4"), 1);
  const auto gif = Output();
  ASSERT_TRUE(gif);
  // 60 and not 120: nothing staged by the first run may enter the second.
  EXPECT_EQ(gif->frames.size(), 60u);
  host.converter.reset();
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
}

// Files too short to fill one output interval give a one-frame GIF.
TEST_F(VideoToGifClipTest, ShortestVideosGiveOneFrame) {
  ASSERT_TRUE(test::MakeClip(dir / "one.mp4", [] {
    auto args = test::TestSource(64, 48, "30", 1.0);
    for (const char* a : {"-frames:v", "1", "-c:v", "mpeg4"}) args.push_back(a);
    return args;
  }()));
  // A PNG image under a video name, which the conversion has to treat as a video of one picture.
  ASSERT_TRUE(test::WritePng(dir / "still.mp4", 8, 6, std::vector<uint8_t>(8 * 6 * 4, 200), false));
  for (const char* name : {"one.mp4", "still.mp4"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Convert(name), 1);
    const auto gif = Output();
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->frames.size(), 1u);
    // Drops the converter so that its destructor has run before the folder is checked, and the
    // next name starts with a new one.
    host.converter.reset();
    EXPECT_FALSE(fs::exists(dir / "tempgif"));
  }
}

// Scripted reader: the conversion's open cases.
class VideoToGifScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Six frames of 4 x 2 from time 0, 333,333 units of 100 ns apart, or 30 a second.
    fake->script = test::RgbStream(4, 2, 6, 0, 333'333);
    host.keepSize = true;
  }

  // A converter whose reader is `fake` (or none when it was reset).
  std::unique_ptr<VideoToGif> Make() {
    // The reader moves out of `fake`, so each fake serves one open; a later open without a new
    // fake fails as unreadable. The lambda holds `this`, so the converter must not outlive the
    // fixture.
    return std::make_unique<VideoToGif>(
        [this](const std::u16string&, std::unique_ptr<platform::VideoReader>& reader) -> Status {
          if (!fake) return Status(ErrorCode::kInputUnreadable, "clip.mp4: not a video that can be decoded");
          reader = std::move(fake);
          return Status::Ok();
        });
  }
  int32_t Run(VideoToGif& q, const fs::path& out) {
    testing::internal::CaptureStdout();
    (void)q.OpenVideo(U16(dir / "clip.mp4"));
    // Runs even if the open failed, since the tests expect Convert itself to turn that into a 0
    // result.
    const int32_t result = test::AsResult(q.Convert(U16(out), host, host));
    testing::internal::GetCapturedStdout();
    return result;
  }

  test::TempDir dir;
  std::unique_ptr<test::FakeVideoReader> fake = std::make_unique<test::FakeVideoReader>();
  test::TestHost host;
};

TEST_F(VideoToGifScriptedTest, UnsoundRequestsFailBeforeAnythingIsCreated) {
  const struct {
    const char* name;
    std::function<void(test::TestHost&, test::FakeVideoReader&)> arrange;
  } kCases[] = {
      {"fps 0", [](test::TestHost& h, test::FakeVideoReader&) { h.fps = 0; }},
      {"fps negative", [](test::TestHost& h, test::FakeVideoReader&) { h.fps = -20; }},
      {"screen too wide", [](test::TestHost&, test::FakeVideoReader& r) { r.width = 70'000; }},
      {"scaled height too tall",
       [](test::TestHost& h, test::FakeVideoReader& r) {
         h.keepSize = false;
         // The width alone would fit into 16 bits; it is the height scaled along with it that must
         // be refused.
         h.width = 60'000;
         r.height = 8;
       }},
      {"width 0",
       [](test::TestHost& h, test::FakeVideoReader&) {
         h.keepSize = false;
         h.width = 0;
       }},
      {"height truncates to 0",
       [](test::TestHost& h, test::FakeVideoReader&) {
         h.keepSize = false;
         // At width 1 a 4 x 2 picture is 1 * 2 / 4 high, which is 0 in whole numbers.
         h.width = 1;
       }},
      {"no frame size",
       [](test::TestHost&, test::FakeVideoReader& r) { r.formatStatus = Status(ErrorCode::kInternal); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fake = std::make_unique<test::FakeVideoReader>();
    fake->script = test::RgbStream(4, 2, 6, 0, 333'333);
    // The host is shared by all cases, so what the previous one changed is set back first.
    host.fps = 20;
    host.width = 540;
    host.keepSize = true;
    // Taken now because opening moves the reader out of `fake`, which is null afterwards; the log
    // still shows whether anything was read.
    auto log = fake->log;
    c.arrange(host, *fake);
    auto q = Make();
    EXPECT_EQ(Run(*q, dir / "out.gif"), 0);
    EXPECT_EQ(log->reads, 0);
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
    EXPECT_FALSE(fs::exists(dir / "tempgif"));
  }
}

TEST_F(VideoToGifScriptedTest, FailedOpenGivesZeroAndNoOutput) {
  // With no fake the open callback reports an unreadable input.
  fake.reset();
  auto q = Make();
  EXPECT_EQ(Run(*q, dir / "out.gif"), 0);
  EXPECT_FALSE(fs::exists(dir / "out.gif"));
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
  // A converter never opened has nothing to convert.
  EXPECT_EQ(Make()->Convert(U16(dir / "out.gif"), host, host).code(), ErrorCode::kInvalidArgument);
  EXPECT_FALSE(fs::exists(dir / "out.gif"));
}

TEST_F(VideoToGifScriptedTest, OutputThatCannotBeCreatedGivesZeroAndCleansStaging) {
  auto q = Make();
  EXPECT_EQ(Run(*q, dir / "missing-folder" / "out.gif"), 0);
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
}

TEST_F(VideoToGifScriptedTest, StagingThatBecomesUnusableEndsTheConversion) {
  auto q = Make();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(q->OpenVideo(U16(dir / "clip.mp4")).ok());
  // Opening has already created the folder. A plain file of the same name takes its place, so no
  // frame can be staged.
  fs::remove_all(dir / "tempgif");
  std::ofstream(dir / "tempgif") << "in the way";
  const Status status = q->Convert(U16(dir / "out.gif"), host, host);
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status.code(), ErrorCode::kNoRoomToStage);
  EXPECT_FALSE(fs::exists(dir / "out.gif"));
  // The cleanup must not delete a file that merely has the staging folder's name.
  EXPECT_TRUE(fs::is_regular_file(dir / "tempgif"));
  EXPECT_NE(trace.find("ProcessSamples FAILED, hr = 0x80004005\n"), std::string::npos);
}

// Decoders refuse a GIF without an image: a stream that stages no frame
// fails and leaves no output; one too short to fill an interval stages what
// it showed.
TEST_F(VideoToGifScriptedTest, EveryGifHasAnImage) {
  // An empty script ends the stream at the first read, so there is no frame to stage.
  fake->script.clear();
  auto q = Make();
  EXPECT_EQ(Run(*q, dir / "out.gif"), 0);
  EXPECT_FALSE(fs::exists(dir / "out.gif"));
  EXPECT_FALSE(fs::exists(dir / "tempgif"));

  const struct {
    const char* name;
    bool blend;
    int frames;
  } kCases[] = {{"one frame", false, 1}, {"two frames, one interval not filled", false, 2}, {"blended", true, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fake = std::make_unique<test::FakeVideoReader>();
    // 4 x 2 frames of 1/30 s: shorter than the 1/20 s interval.
    fake->script = test::RgbStream(4, 2, c.frames, 0, c.frames == 1 ? 333'333 : 200'000);
    host.frameBlend = c.blend;
    auto clip = Make();
    EXPECT_EQ(Run(*clip, dir / "out.gif"), 1);
    const auto gif = test::ReadGif(dir / "out.gif");
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->frames.size(), 1u);
    EXPECT_EQ(gif->frames[0].delay, 5);
    EXPECT_FALSE(fs::exists(dir / "tempgif"));
  }
}

TEST_F(VideoToGifScriptedTest, DestructionCleansWhatAConversionLeft) {
  auto q = Make();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(q->OpenVideo(U16(dir / "clip.mp4")).ok());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(fs::is_directory(dir / "tempgif"));
  // No conversion ran here, so the destructor alone has to remove the folder.
  q.reset();
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
}

}  // namespace
}  // namespace gifapi
