// Colours of tagged video: every matrix, range and depth reads back as the
// colour that was encoded. The clips are made from YUV computed here (so the
// fixture itself is exact) and encoded losslessly; the stream's colour tags
// are written into the bitstream, so nothing on the way converts them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "common/gif_reader.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "convert/test_host.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::U16;

struct Matrix {
  const char* name;
  double kr, kb;
  int code;  // matrix_coefficients of the bitstream
};
constexpr Matrix kBt601{"BT.601", 0.299, 0.114, 6};
constexpr Matrix kBt709{"BT.709", 0.2126, 0.0722, 1};
constexpr Matrix kBt2020{"BT.2020", 0.2627, 0.0593, 9};

struct Encoding {
  Matrix matrix;
  bool full;
  int depth;
};

std::string Name(const Encoding& e) {
  return std::string(e.matrix.name) + (e.full ? " full" : " limited") + " " + std::to_string(e.depth) + "-bit";
}

// Packed RGB frames, 3 bytes a pixel.
using RgbFrame = std::vector<uint8_t>;

// Y, Cb, Cr of an RGB colour as code values of the encoding (not rounded).
void ToYuv(const Encoding& e, double r, double g, double b, double& y, double& cb, double& cr) {
  const double kr = e.matrix.kr, kb = e.matrix.kb;
  const double luma = (kr * r + (1 - kr - kb) * g + kb * b) / 255;
  const double u = (b / 255 - luma) / (2 * (1 - kb));
  const double v = (r / 255 - luma) / (2 * (1 - kr));
  const double top = (1 << e.depth) - 1;
  const double scale = (1 << (e.depth - 8));
  if (e.full) {
    y = luma * top;
    cb = u * top + (1 << (e.depth - 1));
    cr = v * top + (1 << (e.depth - 1));
  } else {
    y = (16 + 219 * luma) * scale;
    cb = (128 + 224 * u) * scale;
    cr = (128 + 224 * v) * scale;
  }
}

// Planar 4:2:0 (chroma the mean of each 2 x 2 block) of 8 or 16-bit samples.
void AppendYuv420(const Encoding& e, const RgbFrame& rgb, int w, int h, std::string& out) {
  std::vector<double> ys(static_cast<size_t>(w * h)), cbs(ys.size()), crs(ys.size());
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* p = &rgb[static_cast<size_t>(i) * 3];
    ToYuv(e, p[0], p[1], p[2], ys[static_cast<size_t>(i)], cbs[static_cast<size_t>(i)], crs[static_cast<size_t>(i)]);
  }
  const auto put = [&](double v) {
    const int top = (1 << e.depth) - 1;
    const int q = std::clamp(static_cast<int>(std::lround(v)), 0, top);
    out.push_back(static_cast<char>(q & 0xFF));
    if (e.depth > 8) out.push_back(static_cast<char>(q >> 8));
  };
  for (double v : ys) put(v);
  for (const auto* plane : {&cbs, &crs}) {
    for (int y = 0; y < h; y += 2) {
      for (int x = 0; x < w; x += 2) {
        const auto at = [&](int dx, int dy) { return (*plane)[static_cast<size_t>((y + dy) * w + x + dx)]; };
        put((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) / 4);
      }
    }
  }
}

// A lossless H.264 clip of the frames at 30 per second, tagged in the
// bitstream with the encoding's matrix and range.
bool MakeTaggedClip(const fs::path& path, const Encoding& e, const std::vector<RgbFrame>& frames, int w, int h) {
  std::string yuv;
  for (const RgbFrame& f : frames) AppendYuv420(e, f, w, h, yuv);
  const fs::path raw = path.string() + ".yuv";
  std::ofstream(raw, std::ios::binary).write(yuv.data(), static_cast<std::streamsize>(yuv.size()));
  const std::string tags = "h264_metadata=matrix_coefficients=" + std::to_string(e.matrix.code) +
                           ":video_full_range_flag=" + (e.full ? "1" : "0");
  return test::MakeClip(path, {"-f", "rawvideo", "-pix_fmt", e.depth == 8 ? "yuv420p" : "yuv420p10le", "-s",
                               std::to_string(w) + "x" + std::to_string(h), "-r", "30", "-i", raw.string(), "-c:v",
                               "libx264", "-qp", "0", "-bsf:v", tags});
}

const Encoding kEncodings[] = {
    {kBt601, false, 8},  {kBt601, true, 8},  {kBt601, false, 10},  {kBt601, true, 10},
    {kBt709, false, 8},  {kBt709, true, 8},  {kBt709, false, 10},  {kBt709, true, 10},
    {kBt2020, false, 8}, {kBt2020, true, 8}, {kBt2020, false, 10}, {kBt2020, true, 10},
};

class VideoColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GIFAPI_REQUIRE_FFMPEG();
    if (!test::FfmpegHasEncoder("libx264")) GTEST_SKIP() << "no libx264";
  }

  // Every source frame at its own size; what a viewer shows after each frame
  // (RGBA), or nothing when the conversion failed.
  std::vector<std::vector<uint8_t>> Convert(const fs::path& clip) {
    test::TestHost handle;
    handle.keepFrames = true;
    handle.keepSize = true;
    handle.inputs = {U16(clip)};
    const fs::path out = dir / "out.gif";
    testing::internal::CaptureStdout();
    const int32_t result = handle.Select(U16(out));
    testing::internal::GetCapturedStdout();
    if (result != 1) return {};
    const auto gif = test::ReadGif(out);
    return gif ? test::CompositeFrames(*gif) : std::vector<std::vector<uint8_t>>{};
  }

  test::TempDir dir;
};

TEST_F(VideoColourTest, SolidColourReadsBackInEveryTaggedEncoding) {
  const int w = 64, h = 48;
  const RgbFrame solid = [&] {
    RgbFrame f;
    for (int i = 0; i < w * h; ++i) f.insert(f.end(), {200, 50, 50});
    return f;
  }();
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(Name(e));
    const fs::path clip = dir / "solid.mp4";
    ASSERT_TRUE(MakeTaggedClip(clip, e, {solid, solid, solid, solid}, w, h));
    const auto shown = Convert(clip);
    ASSERT_EQ(shown.size(), 4u);
    // Every frame: the first converted and the later ones alike.
    for (const auto& canvas : shown) {
      const size_t centre = (static_cast<size_t>(h / 2) * w + w / 2) * 4;
      EXPECT_NEAR(canvas[centre], 200, 2);
      EXPECT_NEAR(canvas[centre + 1], 50, 2);
      EXPECT_NEAR(canvas[centre + 2], 50, 2);
    }
  }
}

// Smooth ramps, a fine pattern and saturated edges: what a depth or matrix
// mistake shows at once.
RgbFrame DetailedFrame(int w, int h, int phase) {
  RgbFrame f;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double s = std::sin((x + phase) * 0.35) * std::cos(y * 0.27);
      f.push_back(static_cast<uint8_t>(std::clamp(255.0 * x / (w - 1), 0.0, 255.0)));
      f.push_back(static_cast<uint8_t>(std::clamp(128 + 100 * s, 0.0, 255.0)));
      f.push_back(static_cast<uint8_t>(y < h / 2 ? 255 * y / (h / 2) : ((x / 4 + y / 4) % 2) * 230 + 10));
    }
  }
  return f;
}

double Psnr(const std::vector<uint8_t>& shown, const RgbFrame& truth) {
  double sum = 0;
  const size_t pixels = truth.size() / 3;
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const double d = static_cast<double>(shown[i * 4 + c]) - truth[i * 3 + c];
      sum += d * d;
    }
  }
  const double mse = sum / static_cast<double>(pixels * 3);
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

TEST_F(VideoColourTest, TenBitDetailIsAsCloseAsEightBit) {
  const int w = 96, h = 64;
  const std::vector<RgbFrame> frames = {DetailedFrame(w, h, 0), DetailedFrame(w, h, 3)};
  for (const Encoding& e : kEncodings) {
    if (e.depth != 10) continue;
    const Encoding eight{e.matrix, e.full, 8};
    SCOPED_TRACE(Name(e));
    double psnr[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const fs::path clip = dir / "detail.mp4";
      ASSERT_TRUE(MakeTaggedClip(clip, i == 0 ? eight : e, frames, w, h));
      const auto shown = Convert(clip);
      ASSERT_EQ(shown.size(), frames.size());
      psnr[i] = Psnr(shown.back(), frames.back());
    }
    EXPECT_GT(psnr[1], psnr[0] - 1.0);
  }
}

}  // namespace
}  // namespace gifapi
