// Interlaced clips (fields woven into frames, flagged so) come out as clean
// frames: the line-to-line alternation a moving edge shows in a woven frame
// is gone, and every frame keeps its own time.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "platform/reader_reads.h"

namespace gifapi::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 128, kHeight = 96;

// 30 frames a second, each woven of two fields 1/60 s apart (top first)
// of a bright bar moving right by 2 pixels a field: 8-bit 4:2:0 frames.
std::vector<uint8_t> WovenFrames() {
  std::vector<uint8_t> yuv;
  for (int frame = 0; frame < 30; ++frame) {
    for (int y = 0; y < kHeight; ++y) {
      const int left = 8 + 2 * (2 * frame + y % 2);
      for (int x = 0; x < kWidth; ++x) yuv.push_back(x >= left && x < left + 24 ? 235 : 16);
    }
    yuv.insert(yuv.end(), size_t{kWidth} * kHeight / 2, 128);
  }
  return yuv;
}

// How much rows alternate: for each pixel, how far it stands out from both
// rows beside it in the same direction (8-bit luma rows).
double Combing(const uint8_t* luma, int pitch, int width, int height) {
  double sum = 0;
  for (int y = 1; y + 1 < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto at = [&](int row) { return static_cast<double>(luma[static_cast<size_t>(row) * pitch + x]); };
      const double up = at(y) - at(y - 1), down = at(y) - at(y + 1);
      if (up * down > 0) sum += up * down;
    }
  }
  return sum;
}

const std::vector<std::string> kMpeg2 = {"-c:v", "mpeg2video", "-top", "1", "-q:v", "2", "-colorspace", "smpte170m"};

class Deinterlace : public ::testing::Test {
 protected:
  void SetUp() override {
    GIFAPI_REQUIRE_FFMPEG();
    const std::vector<uint8_t> yuv = WovenFrames();
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(yuv.data()), static_cast<std::streamsize>(yuv.size()));
  }

  // The woven frames coded as interlaced, after the filter `vf`.
  bool MakeInterlacedClip(const fs::path& clip, const std::vector<std::string>& codec,
                          const std::string& vf = "setfield=tff") {
    std::vector<std::string> args = {
        "-f",     "rawvideo",   "-pix_fmt", "yuv420p",    "-s",  std::to_string(kWidth) + "x" + std::to_string(kHeight),
        "-r",     "30",         "-i",       raw.string(), "-vf", vf,
        "-flags", "+ildct+ilme"};
    args.insert(args.end(), codec.begin(), codec.end());
    return test::MakeClip(clip, args);
  }

  test::TempDir dir;
  const fs::path raw = dir / "woven.yuv";
};

TEST_F(Deinterlace, InterlacedClipsComeOutCleanWithEveryFrameAndItsTime) {
  struct Case {
    const char* name;
    const char* encoder;
    std::vector<std::string> codec;
  };
  const Case cases[] = {
      {"h264.mp4", "libx264", {"-c:v", "libx264", "-qp", "0"}},
      {"mpeg2.ts", "mpeg2video", kMpeg2},
  };
  const std::vector<uint8_t> woven = WovenFrames();
  const size_t frameBytes = size_t{kWidth} * kHeight * 3 / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!test::FfmpegHasEncoder(c.encoder)) continue;
    const fs::path clip = dir / c.name;
    ASSERT_TRUE(MakeInterlacedClip(clip, c.codec));

    auto reader = Open(clip);
    ASSERT_TRUE(reader);
    // Planes as decoded: the luma plane comes first.
    ASSERT_EQ(Negotiate(*reader), VideoSubtype::IYUV);
    const ReadResult r = ReadAll(*reader);
    ASSERT_TRUE(r.ended);
    ASSERT_EQ(r.samples.size(), 30u);
    double before = 0, after = 0;
    for (size_t i = 0; i < r.samples.size(); ++i) {
      const Sample& s = r.samples[i];
      EXPECT_NEAR(s.time, static_cast<int64_t>(i) * 10'000'000 / 30, 1) << i;
      EXPECT_NEAR(s.duration, 10'000'000 / 30, 1) << i;
      ASSERT_GE(s.bytes.size(), static_cast<size_t>(s.pitch) * kHeight);
      after += Combing(s.bytes.data(), s.pitch, kWidth, kHeight);
      before += Combing(woven.data() + frameBytes * i, kWidth, kWidth, kHeight);
    }
    ASSERT_GT(before, 0);
    EXPECT_LT(after, before / 10) << after << " of " << before;
  }
}

// An interlaced stream whose frame size changes: the frames before the
// change come out of the deinterlacer before those after it, none lost but
// the one the decoder drops at the seam.
TEST_F(Deinterlace, SizeChangeMidStreamKeepsEveryFrame) {
  const fs::path a = dir / "a.ts", b = dir / "b.ts", joined = dir / "joined.ts";
  ASSERT_TRUE(MakeInterlacedClip(a, kMpeg2));
  ASSERT_TRUE(MakeInterlacedClip(b, kMpeg2, "scale=96:64:interl=1,setfield=tff"));
  {
    std::ofstream out(joined, std::ios::binary);
    out << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
  }
  auto reader = Open(joined);
  ASSERT_TRUE(reader);
  ASSERT_EQ(Negotiate(*reader), VideoSubtype::IYUV);
  const ReadResult r = ReadAll(*reader);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.typeChanges, 1);
  EXPECT_GE(r.samples.size(), 59u);
}

}  // namespace
}  // namespace gifapi::platform
