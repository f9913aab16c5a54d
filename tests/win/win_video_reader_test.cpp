// The video reader on Media Foundation, over clips made by Debian's ffmpeg:
// 160 x 120, 25 frames per second, 2 seconds.
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <memory>
#include <optional>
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
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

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
