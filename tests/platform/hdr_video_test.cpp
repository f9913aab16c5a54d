// HDR clips as phones record them (10-bit HEVC, BT.2020, PQ or HLG) come out
// as SDR BT.709: each colour as the tone map's reference chain gives it, the
// reference levels where BT.2408 puts them, SDR-tagged clips untouched. The
// clips are coded losslessly from YUV computed here, so the fixture is exact.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "platform/linux/hdr_tone_curve.h"
#include "platform/linux/hdr_tone_map.h"
#include "platform/reader_reads.h"

namespace gifapi::platform {
namespace {

namespace fs = std::filesystem;
using hdr::NitsToPq;

constexpr int kWidth = 64, kHeight = 48;
constexpr double kKr = 0.2627, kKb = 0.0593;  // BT.2020

// 10-bit limited-range Y, Cb, Cr codes of a BT.2020 R'G'B' signal.
struct Codes {
  int y, cb, cr;
};

Codes Encode(double r, double g, double b) {
  const double y = kKr * r + (1 - kKr - kKb) * g + kKb * b;
  const double pb = (b - y) / (2 * (1 - kKb)), pr = (r - y) / (2 * (1 - kKr));
  return {static_cast<int>(std::lround(64 + 876 * y)), static_cast<int>(std::lround(512 + 896 * pb)),
          static_cast<int>(std::lround(512 + 896 * pr))};
}

// The R'G'B' signal the codes stand for.
std::array<double, 3> Decode(const Codes& c) {
  const double y = (c.y - 64) / 876.0, pb = (c.cb - 512) / 896.0, pr = (c.cr - 512) / 896.0;
  const double r = y + 2 * (1 - kKr) * pr, b = y + 2 * (1 - kKb) * pb;
  return {r, (y - kKr * r - kKb * b) / (1 - kKr - kKb), b};
}

// Four quadrants, each one colour.
using Quadrants = std::array<Codes, 4>;

struct Tags {
  const char* transfer;  // x265's name
  std::string extra;     // more x265 parameters, ':'-separated
};

// Three frames of lossless 10-bit HEVC tagged BT.2020 with the transfer.
bool MakeHevcClip(const fs::path& path, const Quadrants& q, const Tags& tags) {
  std::string yuv;
  const auto put = [&](int v) {
    yuv.push_back(static_cast<char>(v & 0xFF));
    yuv.push_back(static_cast<char>(v >> 8));
  };
  const auto quadrant = [&](int x, int y, int w, int h) { return (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0); };
  for (int frame = 0; frame < 3; ++frame) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) put(q[static_cast<size_t>(quadrant(x, y, kWidth, kHeight))].y);
    for (const int Codes::*plane : {&Codes::cb, &Codes::cr})
      for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x)
          put(q[static_cast<size_t>(quadrant(x, y, kWidth / 2, kHeight / 2))].*plane);
  }
  const fs::path raw = path.string() + ".yuv";
  std::ofstream(raw, std::ios::binary).write(yuv.data(), static_cast<std::streamsize>(yuv.size()));
  const std::string params = std::string("lossless=1:log-level=error:colorprim=bt2020:colormatrix=bt2020nc:transfer=") +
                             tags.transfer + tags.extra;
  return test::MakeClip(
      path, {"-f", "rawvideo", "-pix_fmt", "yuv420p10le", "-s", std::to_string(kWidth) + "x" + std::to_string(kHeight),
             "-r", "30", "-i", raw.string(), "-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", params});
}

// Each quadrant's centre pixel, R, G, B, in every frame read.
std::vector<std::array<std::array<int, 3>, 4>> ReadQuadrants(const fs::path& clip) {
  std::vector<std::array<std::array<int, 3>, 4>> frames;
  auto reader = Open(clip);
  if (!reader || Negotiate(*reader) != VideoSubtype::RGB32) return frames;
  const ReadResult r = ReadAll(*reader);
  for (const Sample& s : r.samples) {
    std::array<std::array<int, 3>, 4> f{};
    for (int i = 0; i < 4; ++i) {
      const int x = (i % 2) * kWidth / 2 + kWidth / 4, y = (i / 2) * kHeight / 2 + kHeight / 4;
      const uint8_t* p = &s.bytes[static_cast<size_t>(y) * static_cast<size_t>(s.pitch) + static_cast<size_t>(x) * 4];
      f[static_cast<size_t>(i)] = {p[2], p[1], p[0]};
    }
    frames.push_back(f);
  }
  return frames;
}

class HdrVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    GIFAPI_REQUIRE_FFMPEG();
    if (!test::FfmpegHasEncoder("libx265")) GTEST_SKIP() << "no libx265";
  }
  test::TempDir dir;
};

// What the reference chain makes of each quadrant.
std::array<std::array<double, 3>, 4> Expected(const hdr::ToneMapSettings& s, const Quadrants& q) {
  std::array<std::array<double, 3>, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    const auto rgb = Decode(q[i]);
    hdr::ReferenceToneMap(s, rgb[0], rgb[1], rgb[2], out[i].data());
  }
  return out;
}

void ExpectColours(const fs::path& clip, const std::array<std::array<double, 3>, 4>& want) {
  const auto frames = ReadQuadrants(clip);
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames)
    for (size_t i = 0; i < 4; ++i)
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(f[i][c], want[i][c], 2.0) << "quadrant " << i << " channel " << c;
}

const double kGreyCard = 255 * std::pow(26.0 / hdr::kReferenceWhiteNits, 1 / 2.4);  // below the knee: kept

TEST_F(HdrVideo, PqClipComesOutAsSdrBt709) {
  const double grey = NitsToPq(26), white = NitsToPq(1000), green = NitsToPq(100);
  const Quadrants q = {Encode(grey, grey, grey), Encode(white, white, white), Encode(0, green, 0),
                       Encode(NitsToPq(80), NitsToPq(40), NitsToPq(20))};
  const fs::path clip = dir / "pq.mp4";
  ASSERT_TRUE(MakeHevcClip(clip, q, {"smpte2084", ""}));
  const auto want = Expected({hdr::Transfer::kPq, hdr::kBt2020Primaries, 1000}, q);
  ExpectColours(clip, want);
  // The grey card where BT.2408 puts it, the mastering peak white, and
  // BT.2020 green (outside BT.709) on BT.709's edge at its own hue, which
  // lies towards blue: no red, green well above blue.
  for (double v : want[0]) EXPECT_NEAR(v, kGreyCard, 1.0);
  for (double v : want[1]) EXPECT_NEAR(v, 255, 0.01);
  EXPECT_LT(want[2][0], 1);
  EXPECT_GT(want[2][1], 1.5 * want[2][2]);

  // The mastering display's peak from the stream's metadata: a 4000-nit
  // master keeps less of 1000-nit white than a 1000-nit one would.
  const fs::path mastered = dir / "pq4000.mp4";
  ASSERT_TRUE(MakeHevcClip(
      mastered, q,
      {"smpte2084", ":master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(40000000,50)"}));
  const auto dimmer = Expected({hdr::Transfer::kPq, hdr::kBt2020Primaries, 4000}, q);
  EXPECT_LT(dimmer[1][0], want[1][0] - 3);
  ExpectColours(mastered, dimmer);
}

TEST_F(HdrVideo, HlgClipComesOutAsSdrBt709) {
  const Quadrants q = {Encode(0.38, 0.38, 0.38), Encode(0.75, 0.75, 0.75), Encode(1, 1, 1), Encode(0.2, 0.7, 0.4)};
  const fs::path clip = dir / "hlg.mp4";
  ASSERT_TRUE(MakeHevcClip(clip, q, {"arib-std-b67", ""}));
  const auto want = Expected({hdr::Transfer::kHlg, hdr::kBt2020Primaries, 0}, q);
  ExpectColours(clip, want);
  for (double v : want[0]) EXPECT_NEAR(v, kGreyCard, 1.5);
  for (double v : want[2]) EXPECT_NEAR(v, 255, 0.01);
}

// SDR BT.2020 (its own transfer) is converted as before, with no tone map:
// the code values straight to 8 bits.
TEST_F(HdrVideo, SdrBt2020ClipIsNotToneMapped) {
  const double grey = NitsToPq(26);
  const Quadrants q = {Encode(grey, grey, grey), Encode(1, 1, 1), Encode(0, 0, 0), Encode(0.5, 0.5, 0.5)};
  const fs::path clip = dir / "sdr.mp4";
  ASSERT_TRUE(MakeHevcClip(clip, q, {"bt2020-10", ""}));
  std::array<std::array<double, 3>, 4> want{};
  for (size_t i = 0; i < 4; ++i) want[i].fill((q[i].y - 64) / 876.0 * 255);
  ExpectColours(clip, want);
}

}  // namespace
}  // namespace gifapi::platform
