// The video reader on Media Foundation, over clips made by Debian's ffmpeg:
// 160 x 120, 25 frames per second, 2 seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media.h"
#include "platform/video_reader.h"

namespace gifapi::platform {
namespace {

using test::Media;

const char* Name(VideoSubtype s) {
  switch (s) {
    case VideoSubtype::RGB32:
      return "RGB32";
    case VideoSubtype::YUY2:
      return "YUY2";
    case VideoSubtype::IYUV:
      return "IYUV";
    case VideoSubtype::YV12:
      return "YV12";
    case VideoSubtype::None:
      break;
  }
  return "none";
}

uint64_t FrameBytes(VideoSubtype s, uint64_t pitch, uint64_t height) {
  if (s == VideoSubtype::IYUV || s == VideoSubtype::YV12) return pitch * height * 3 / 2;
  return pitch * height;
}

// A clip's name as a test's.
std::string TestName(std::string file) {
  for (char& c : file) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return file;
}

class WinVideoReader : public ::testing::TestWithParam<const char*> {};

TEST_P(WinVideoReader, NegotiatesAndReadsEveryFrame) {
  std::unique_ptr<VideoReader> reader;
  ASSERT_TRUE(CreateVideoReader(Media(GetParam()).u16string(), reader).ok());
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->SetStreamSelection(kAllStreams, false).ok());
  MajorType major = MajorType::Other;
  ASSERT_TRUE(reader->GetNativeMajorType(kFirstVideoStream, major).ok());
  EXPECT_EQ(major, MajorType::Video);
  VideoSubtype chosen = VideoSubtype::None;
  for (VideoSubtype s : {VideoSubtype::RGB32, VideoSubtype::YUY2, VideoSubtype::IYUV, VideoSubtype::YV12}) {
    if (reader->SetOutputSubtype(kFirstVideoStream, s).ok()) {
      chosen = s;
      break;
    }
  }
  ASSERT_NE(chosen, VideoSubtype::None);
  std::cout << "[ subtype  ] " << GetParam() << ": " << Name(chosen) << std::endl;
  RecordProperty("subtype", Name(chosen));
  ASSERT_TRUE(reader->SetStreamSelection(kFirstVideoStream, true).ok());

  uint32_t width = 0, height = 0, numerator = 0, denominator = 0;
  ASSERT_TRUE(reader->GetCurrentFormat(width, height, numerator, denominator).ok());
  EXPECT_EQ(width, 160u);
  EXPECT_EQ(height, 120u);
  EXPECT_EQ(uint64_t{numerator} * 1, uint64_t{denominator} * 25) << numerator << "/" << denominator;
  int64_t duration = 0;
  ASSERT_TRUE(reader->GetDuration(duration).ok());
  EXPECT_NEAR(static_cast<double>(duration), 20'000'000.0, 500'000.0);

  int frames = 0;
  int64_t lastTime = -1;
  for (int reads = 0; reads < 500; ++reads) {
    SampleRead read;
    ASSERT_TRUE(reader->ReadSample(read).ok());
    if (read.flags & kFlagEndOfStream) {
      EXPECT_FALSE(read.hasSample);
      break;
    }
    if (!read.hasSample) continue;
    ++frames;
    EXPECT_GT(read.time, lastTime);
    lastTime = read.time;
    ASSERT_TRUE(read.durationStatus.ok());
    EXPECT_EQ(read.duration, 400'000);
    ASSERT_TRUE(read.bufferStatus.ok());
    ASSERT_NE(read.buffer.data, nullptr);
    const uint64_t minPitch = chosen == VideoSubtype::RGB32 ? 640 : chosen == VideoSubtype::YUY2 ? 320 : 160;
    const uint64_t pitch = read.buffer.hasPitch
                               ? static_cast<uint64_t>(read.buffer.pitch)
                               : (chosen == VideoSubtype::RGB32 ? read.buffer.length / height : minPitch);
    EXPECT_GE(pitch, minPitch);
    EXPECT_GE(read.buffer.length, FrameBytes(chosen, pitch, height));
  }
  EXPECT_EQ(frames, 50);
}

INSTANTIATE_TEST_SUITE_P(Clips, WinVideoReader, ::testing::Values("clip.mp4", "clip_no_bframes.mp4", "clip.wmv"),
                         [](const auto& info) { return TestName(info.param); });

// The sample times a reader of clip.mp4 gives from `position` on (none: from
// the start, without seeking).
std::vector<int64_t> TimesFrom(std::optional<int64_t> position) {
  std::vector<int64_t> times;
  std::unique_ptr<VideoReader> reader;
  EXPECT_TRUE(CreateVideoReader(Media("clip.mp4").u16string(), reader).ok());
  if (!reader) return times;
  EXPECT_TRUE(reader->SetStreamSelection(kAllStreams, false).ok());
  EXPECT_TRUE(reader->SetOutputSubtype(kFirstVideoStream, VideoSubtype::YUY2).ok() ||
              reader->SetOutputSubtype(kFirstVideoStream, VideoSubtype::RGB32).ok());
  EXPECT_TRUE(reader->SetStreamSelection(kFirstVideoStream, true).ok());
  if (position) {
    EXPECT_TRUE(reader->SetCurrentPosition(*position).ok());
  }
  for (int reads = 0; reads < 500; ++reads) {
    SampleRead read;
    if (!reader->ReadSample(read).ok() || (read.flags & kFlagEndOfStream)) break;
    if (read.hasSample) times.push_back(read.time);
  }
  return times;
}

// A position goes to the frame shown at it, or a key frame before it; reading
// goes on from there to the end, with the times of reading from the start.
TEST(WinVideoReaderSeek, SetCurrentPositionReadsOnFromThere) {
  const std::vector<int64_t> whole = TimesFrom(std::nullopt);
  const std::vector<int64_t> after = TimesFrom(12'000'000);
  ASSERT_EQ(whole.size(), 50u);
  ASSERT_FALSE(after.empty());
  ASSERT_LT(after.size(), whole.size());
  // The stream's own first time (a decoder's delay) shifts every position.
  EXPECT_LE(after.front(), 12'000'000 + whole.front());
  const std::vector<int64_t> tail(whole.end() - static_cast<ptrdiff_t>(after.size()), whole.end());
  EXPECT_EQ(after, tail);
}

// Clips of 4 s whose frames do not come at one rate (24 then 60 a second;
// 30 a second with half a second missing): each frame lasts until the next
// one is shown, so that the durations add up to the clip's length.
struct Timed {
  const char* name;
  int64_t shortest;  // frame duration, 100-ns ticks
  int64_t longest;
};

class WinVideoReaderTiming : public ::testing::TestWithParam<Timed> {};

TEST_P(WinVideoReaderTiming, FramesLastUntilTheNextIsShown) {
  const Timed& c = GetParam();
  std::unique_ptr<VideoReader> reader;
  if (!CreateVideoReader(Media(c.name).u16string(), reader).ok()) {
    GTEST_SKIP() << "this Media Foundation cannot read " << c.name;
  }
  ASSERT_TRUE(reader->SetStreamSelection(kAllStreams, false).ok());
  ASSERT_TRUE(reader->SetOutputSubtype(kFirstVideoStream, VideoSubtype::YUY2).ok() ||
              reader->SetOutputSubtype(kFirstVideoStream, VideoSubtype::RGB32).ok());
  ASSERT_TRUE(reader->SetStreamSelection(kFirstVideoStream, true).ok());
  std::vector<int64_t> times, durations;
  for (int n = 0; n < 1000; ++n) {
    SampleRead read;
    ASSERT_TRUE(reader->ReadSample(read).ok());
    if (read.flags & kFlagEndOfStream) break;
    if (!read.hasSample) continue;
    times.push_back(read.time);
    durations.push_back(read.durationStatus.ok() ? read.duration : -1);
  }
  ASSERT_GT(times.size(), 2u);
  for (size_t i = 0; i + 1 < times.size(); ++i)
    EXPECT_EQ(times[i] + durations[i], times[i + 1]) << c.name << " frame " << i;
  // The last frame lasts its own duration, the nominal interval or, without
  // a frame rate, none.
  durations.back() = std::max<int64_t>(durations.back(), 0);
  // Within a millisecond: a Matroska time base.
  const auto [shortest, longest] = std::minmax_element(durations.begin(), durations.end() - 1);
  EXPECT_NEAR(static_cast<double>(*shortest), static_cast<double>(c.shortest), 10'000.0) << c.name;
  EXPECT_NEAR(static_cast<double>(*longest), static_cast<double>(c.longest), 10'000.0) << c.name;
  EXPECT_NEAR(static_cast<double>(times.back() + durations.back() - times.front()), 40'000'000.0,
              static_cast<double>(c.longest))
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(Clips, WinVideoReaderTiming,
                         ::testing::Values(Timed{"vfr.mp4", 166'667, 416'667}, Timed{"vfr.mkv", 166'667, 416'667},
                                           Timed{"gaps.mp4", 333'333, 5'333'333},
                                           Timed{"gaps.mkv", 333'333, 5'333'333}),
                         [](const auto& info) { return TestName(info.param.name); });

TEST(WinVideoReaderFailures, MissingFileAndFileWithoutVideo) {
  std::unique_ptr<VideoReader> reader;
  EXPECT_FALSE(CreateVideoReader((test::MediaDir() / "missing.mp4").u16string(), reader).ok());
  EXPECT_FALSE(reader);
  EXPECT_FALSE(CreateVideoReader(Media("audio_only.mp4").u16string(), reader).ok());
  EXPECT_FALSE(reader);
}

// A clip stored on its side: the reader says how it is shown, where Media
// Foundation reports the rotation (wine's sources do not).
TEST(WinVideoReaderRotation, ReportsTheDisplayRotation) {
  std::unique_ptr<VideoReader> reader;
  ASSERT_TRUE(CreateVideoReader(Media("clip_rotated.mp4").u16string(), reader).ok());
  ASSERT_TRUE(reader);
  const Orientation o = reader->GetOrientation();
  if (o.IsIdentity()) GTEST_SKIP() << "this Media Foundation reports no MF_MT_VIDEO_ROTATION";
  EXPECT_TRUE(o.SwapsSides());
  std::unique_ptr<VideoReader> plain;
  ASSERT_TRUE(CreateVideoReader(Media("clip_no_bframes.mp4").u16string(), plain).ok());
  EXPECT_TRUE(plain->GetOrientation().IsIdentity());
}

}  // namespace
}  // namespace gifapi::platform
