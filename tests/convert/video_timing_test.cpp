// Time from the frames' presentation times: clips of constant, variable and
// gappy rates in every container last as long as the clip, and kept frames
// keep their own time. The clips are made with the ffmpeg program.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "common/gif_reader.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "convert/test_host.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::U16;

std::vector<int> Delays(const fs::path& gifPath) {
  std::vector<int> delays;
  if (const auto gif = test::ReadGif(gifPath))
    for (const auto& frame : gif->frames) delays.push_back(frame.delay);
  return delays;
}

int Sum(const std::vector<int>& delays, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, delays.size());
  return from >= to ? 0 : std::accumulate(delays.begin() + from, delays.begin() + to, 0);
}

class VideoTimingTest : public ::testing::Test {
 protected:
  void SetUp() override { GIFAPI_REQUIRE_FFMPEG(); }

  // Encodes `filter` (a filter graph of test sources) into `name` in the
  // container `format`, times kept as the filters made them. The library
  // takes every container under the names .mp4 and .wmv (the hosts link
  // other names so).
  bool Make(const std::string& name, const std::string& format, const std::string& filter, const std::string& codec,
            std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"-filter_complex", filter,    "-fps_mode", "passthrough", "-c:v", codec,
                                     "-pix_fmt",        "yuv420p", "-f",        format};
    args.insert(args.end(), more.begin(), more.end());
    return test::MakeClip(dir / name, args);
  }

  std::vector<int> Convert(const std::string& name, bool keepFrames = false, bool blend = false) {
    test::TestHost host;
    host.keepSize = true;
    host.keepFrames = keepFrames;
    host.frameBlend = blend;
    host.inputs = {U16(dir / name)};
    const fs::path out = dir / "out.gif";
    if (host.Select(U16(out)) != 1) {
      ADD_FAILURE() << name << ": " << host.lastStatus.message();
      return {};
    }
    return Delays(out);
  }

  test::TempDir dir;
};

// 3.0 s at 30 frames a second: 60 frames of 1/20 s in every container, the
// last frame included.
TEST_F(VideoTimingTest, ConstantRateClipsLastTheirLengthInEveryContainer) {
  const std::string h264 = test::Mp4VideoEncoder();
  const struct {
    const char* name;
    const char* format;
    std::string codec;
  } kCases[] = {{"mp4.mp4", "mp4", h264},    {"mov.mp4", "mov", h264},           {"mkv.mp4", "matroska", h264},
                {"avi.mp4", "avi", "mpeg4"}, {"webm.mp4", "webm", "libvpx-vp9"}, {"wmv.wmv", "asf", "wmv2"}};
  for (const auto& c : kCases) {
    if (!test::FfmpegHasEncoder(c.codec)) continue;
    ASSERT_TRUE(Make(c.name, c.format, "testsrc2=s=64x48:r=30:d=3", c.codec)) << c.name;
    const std::vector<int> delays = Convert(c.name);
    EXPECT_EQ(delays.size(), 60u) << c.name;
    EXPECT_EQ(Sum(delays), 300) << c.name;
  }
}

// 2 s at 24 frames a second, then 2 s at 60: each half plays at its own
// speed, in a millisecond time base (.mkv) and a 90 kHz one (.mp4).
TEST_F(VideoTimingTest, VariableRateHalvesKeepTheirOwnSpeed) {
  const std::string graph = "testsrc2=s=64x48:r=24:d=2[a];testsrc2=s=64x48:r=60:d=2[b];[a][b]concat=n=2:v=1";
  const std::string h264 = test::Mp4VideoEncoder();
  ASSERT_TRUE(Make("mkv.mp4", "matroska", graph, h264));
  ASSERT_TRUE(Make("mp4.mp4", "mp4", graph, h264, {"-video_track_timescale", "90000"}));
  for (const char* name : {"mkv.mp4", "mp4.mp4"}) {
    for (const bool blend : {false, true}) {
      const std::vector<int> sampled = Convert(name, false, blend);
      EXPECT_EQ(sampled.size(), 80u) << name << blend;
      EXPECT_EQ(Sum(sampled), 400) << name << blend;
    }
    const std::vector<int> kept = Convert(name, true);
    ASSERT_EQ(kept.size(), 168u) << name;
    for (size_t i = 0; i + 1 < kept.size(); ++i) {
      if (i < 48) {
        EXPECT_TRUE(kept[i] == 4 || kept[i] == 5) << name << " frame " << i << ": " << kept[i];
      } else {
        EXPECT_TRUE(kept[i] == 1 || kept[i] == 2) << name << " frame " << i << ": " << kept[i];
      }
    }
    EXPECT_NEAR(Sum(kept, 0, 48), 200, 1) << name;
    // The last frame lasts its own or the nominal interval.
    EXPECT_NEAR(Sum(kept), 400, 5) << name;
  }
}

// Frames dropped here and there from 4 s at a nominal 30 frames a second
// (the last kept): the frames before a gap stand for it.
TEST_F(VideoTimingTest, DroppedFramesLeaveTheClipsLength) {
  const std::string graph = "testsrc2=s=64x48:r=30:d=4,select='eq(n\\,119)+lt(mod(n*n*13+n*7\\,10)\\,6)'";
  const std::string h264 = test::Mp4VideoEncoder();
  for (const auto& [name, format] : {std::pair{"mp4.mp4", "mp4"}, std::pair{"mkv.mp4", "matroska"}}) {
    ASSERT_TRUE(Make(name, format, graph, h264)) << name;
    EXPECT_NEAR(Sum(Convert(name)), 400, 5) << name;
    EXPECT_NEAR(Sum(Convert(name, true)), 400, 5) << name;
  }
}

}  // namespace
}  // namespace gifapi
