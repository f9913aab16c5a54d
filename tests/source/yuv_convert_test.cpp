/*
 * Checks the conversion of YUV frames to 32-bit BGRA in layers. YuvToBgra is first pinned to
 * values worked out by hand, and then serves as the reference for the YUY2, I420 and YV12 frame
 * converters. The faster row kernel is compared with YuvRowScalar on random bytes.
 * FrameBytesNeeded is tested last, since it decides how long a buffer must be for a given layout.
 */
#include "source/yuv_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/kernel_forms.h"
#include "source/frame_layout.h"
#include "source/source_dispatch.h"
#include "source/yuv_row.h"

namespace gifapi {
namespace {

using platform::VideoSubtype;

TEST(YuvToBgra, TruncatesThenClamps) {
  const struct {
    int y, u, v;
    uint32_t bgra;
  } kCases[] = {
      {16, 128, 128, 0xFF000000u},   // black
      {235, 128, 128, 0xFFFEFEFEu},  // 219 * 1.164 = 254.916 truncates to 254
      {255, 128, 128, 0xFFFFFFFFu},  // 278.2 clamps to 255
      {0, 128, 128, 0xFF000000u},    // -18.6 clamps to 0
      // R = 75.66 + 1.596 * 112 = 254.41; G = 75.66 + 0.391 * 38 - 0.813 * 112
      // = -0.54; B = 75.66 - 2.018 * 38 = -1.02.
      {81, 90, 240, 0xFFFE0000u},
      // R = 116.4 - 1.596 * 50 = 36.6; G = 116.4 - 0.391 * 60 + 0.813 * 50 = 133.59;
      // B = 116.4 + 2.018 * 60 = 237.48.
      {116, 188, 78, 0xFF2485EDu},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(YuvToBgra(c.y, c.u, c.v), c.bgra) << c.y << "," << c.u << "," << c.v;
  }
}

// Every (Y, U, V) through the frame converters gives YuvToBgra's pixel.
TEST(ConvertYUY2, MatchesYuvToBgraForEveryInput) {
  // The row stands for Y, the group of two pixels for U and the outer loop for V, so 256 frames of
  // 256 groups by 256 rows cover all 16,777,216 triples.
  const int width = 512, height = 256, stride = width * 2;
  std::vector<uint8_t> frame(static_cast<size_t>(stride) * height);
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  for (int v = 0; v < 256; ++v) {
    for (int y = 0; y < height; ++y) {
      for (int u = 0; u < 256; ++u) {
        uint8_t* g = &frame[static_cast<size_t>(y * stride + u * 4)];
        g[0] = static_cast<uint8_t>(y);
        g[1] = static_cast<uint8_t>(u);
        // The second luma of a group is the mirror of the first. As 255 is odd the two are never
        // equal, so a converter that swaps them or uses one twice is caught.
        g[2] = static_cast<uint8_t>(255 - y);
        g[3] = static_cast<uint8_t>(v);
      }
    }
    ConvertYUY2(frame.data(), stride, width, height, out.data(), width * 4);
    for (int y = 0; y < height; ++y) {
      for (int u = 0; u < 256; ++u) {
        const size_t at = static_cast<size_t>(y * width + 2 * u);
        // An assertion that ends the test, since one wrong coefficient could otherwise report
        // millions of pixels.
        ASSERT_EQ(out[at], YuvToBgra(y, u, v)) << y << "," << u << "," << v;
        ASSERT_EQ(out[at + 1], YuvToBgra(255 - y, u, v)) << 255 - y << "," << u << "," << v;
      }
    }
  }
}

// A 4 x 4 frame with a stride of 6: Y = 10 * row + column, each chroma
// sample distinct, and the layout's padding set to a value no pixel uses.
struct PlanarFrame {
  static constexpr int kWidth = 4, kHeight = 4, kStride = 6;
  std::vector<uint8_t> bytes;
  size_t uOffset, vOffset;

  explicit PlanarFrame(bool yv12) {
    const size_t luma = kStride * kHeight;
    // Chroma rows have half the luma stride, padding included: 3 bytes by 2 rows is 6 per plane,
    // after 24 bytes of luma, 36 in all.
    const size_t chromaPlane = (kStride / 2) * (kHeight / 2);
    bytes.assign(luma + 2 * chromaPlane, 3);
    // The two formats differ just in plane order. YV12 has V at 24 and U at 30; IYUV has U at 24
    // and V at 30. Here luma / 4 equals chromaPlane because stride and height are even.
    uOffset = yv12 ? luma + luma / 4 : luma;
    vOffset = yv12 ? luma : luma + chromaPlane;
    for (int i = 0; i < kHeight; ++i)
      for (int j = 0; j < kWidth; ++j)
        bytes[static_cast<size_t>(i * kStride + j)] = static_cast<uint8_t>(40 + 10 * i + j);
    for (int r = 0; r < kHeight / 2; ++r) {
      for (int c = 0; c < kWidth / 2; ++c) {
        bytes[uOffset + static_cast<size_t>(r * (kStride / 2) + c)] = static_cast<uint8_t>(60 + 20 * r + c);
        bytes[vOffset + static_cast<size_t>(r * (kStride / 2) + c)] = static_cast<uint8_t>(200 - 20 * r - c);
      }
    }
  }
  // Integer halving gives each 2 x 2 block one chroma pair. Pixel (3, 2) has Y = 72, U = 60 + 20 +
  // 1 = 81 and V = 200 - 20 - 1 = 179.
  uint32_t Expected(int i, int j) const {
    return YuvToBgra(40 + 10 * i + j, 60 + 20 * (i / 2) + j / 2, 200 - 20 * (i / 2) - j / 2);
  }
};

TEST(ConvertPlanar, ReadsEachPlaneAtItsOffset) {
  for (bool yv12 : {false, true}) {
    const PlanarFrame f(yv12);
    // The last chroma row is read only up to the last column it serves.
    ASSERT_EQ(FrameBytesNeeded(yv12 ? VideoSubtype::YV12 : VideoSubtype::IYUV, f.kStride, f.kWidth, f.kHeight),
              static_cast<int64_t>(f.bytes.size()) - 1);
    // Destination rows wider than the frame: the gap is left alone.
    const int dstStride = (f.kWidth + 1) * 4;
    // Rows hold five pixels for a frame of four. The fifth keeps this fill value unless the
    // converter writes past the width or steps rows wrongly.
    std::vector<uint32_t> out(static_cast<size_t>(f.kWidth + 1) * f.kHeight, 0x5A5A5A5Au);
    (yv12 ? ConvertYV12 : ConvertI420)(f.bytes.data(), f.kStride, f.kWidth, f.kHeight, out.data(), dstStride);
    for (int i = 0; i < f.kHeight; ++i) {
      for (int j = 0; j < f.kWidth; ++j)
        EXPECT_EQ(out[static_cast<size_t>(i * (f.kWidth + 1) + j)], f.Expected(i, j)) << yv12 << " " << i << "," << j;
      EXPECT_EQ(out[static_cast<size_t>(i * (f.kWidth + 1) + f.kWidth)], 0x5A5A5A5Au);
    }
  }
}

TEST(ConvertYUY2, PairsShareTheirGroupsChroma) {
  // A row uses 8 of its 12 bytes and the rest stay 7, so stepping by width instead of stride would
  // read padding. In row 1 the second group holds Y 92 and 93, U 100 and V 160, and both its
  // pixels must use that chroma.
  const int width = 4, height = 2, stride = 12;
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * height, 7);
  for (int i = 0; i < height; ++i) {
    for (int k = 0; k < width / 2; ++k) {
      uint8_t* g = &bytes[static_cast<size_t>(i * stride + 4 * k)];
      g[0] = static_cast<uint8_t>(50 + 40 * i + 2 * k);
      g[1] = static_cast<uint8_t>(90 + 10 * k);
      g[2] = static_cast<uint8_t>(51 + 40 * i + 2 * k);
      g[3] = static_cast<uint8_t>(170 - 10 * i);
    }
  }
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  ConvertYUY2(bytes.data(), stride, width, height, out.data(), width * 4);
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j)
      EXPECT_EQ(out[static_cast<size_t>(i * width + j)], YuvToBgra(50 + 40 * i + j, 90 + 10 * (j / 2), 170 - 10 * i))
          << i << "," << j;
}

// The parameter picks the kernel form that is measured against the scalar row; a form that cannot
// run here is skipped.
class YuvRowForms : public ::testing::TestWithParam<KernelForm> {};

TEST_P(YuvRowForms, MatchThePlainRows) {
  const YuvRowFn fastRow = SourceKernelsOf(GetParam()).yuvRow;
  GIFAPI_SKIP_UNLESS_RUNNABLE(GetParam(), fastRow);
  // A fixed seed keeps the input the same from run to run, so a mismatch can be reproduced.
  std::mt19937 rng(11);
  std::vector<uint8_t> bytes(4 * 64);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  // Widths on both sides of 8 and 16 exercise whole blocks and leftovers, and odd widths end on a
  // chroma sample that serves a single pixel.
  for (int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 63}) {
    for (const ptrdiff_t yStep : {1, 2}) {
      // Step 1 is the planar layout, with chroma bytes side by side; step 2 is YUY2, where Y is
      // every second byte and U and V recur every 4. At width 63 the furthest byte read is 3 + 31
      // * 4 = 127, well inside the 256.
      const ptrdiff_t chromaStep = yStep == 1 ? 1 : 4;
      std::vector<uint32_t> plain(static_cast<size_t>(width)), fast(plain.size());
      YuvRowScalar(bytes.data(), yStep, bytes.data() + 1, bytes.data() + 3, chromaStep, width, plain.data());
      fastRow(bytes.data(), yStep, bytes.data() + 1, bytes.data() + 3, chromaStep, width, fast.data());
      ASSERT_EQ(plain, fast) << "width " << width << " step " << yStep;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, YuvRowForms, ::testing::Values(KernelForm::kSse2), test::KernelFormParamName);

// The last row counts up to its last used byte, not its full stride: RGB32 with stride 20 and 3
// rows needs 2 * 20 + 16 = 56. IYUV with stride 8 and 2 rows needs 16 for luma, 4 for the U row
// and 2 for V, 22 in all. The answer is -1 for a stride that is negative, too short for the width
// or, for RGB32, not a multiple of 4, and for subtype None.
TEST(FrameBytesNeeded, CoversEveryByteTheLayoutReads) {
  const struct {
    VideoSubtype subtype;
    int64_t stride, width, height, bytes;
  } kCases[] = {
      {VideoSubtype::RGB32, 16, 4, 2, 32}, {VideoSubtype::RGB32, 20, 4, 3, 56},  {VideoSubtype::RGB32, 12, 4, 2, -1},
      {VideoSubtype::RGB32, 18, 4, 2, -1}, {VideoSubtype::RGB32, -16, 4, 2, -1}, {VideoSubtype::YUY2, 8, 4, 2, 16},
      {VideoSubtype::YUY2, 10, 3, 2, 18},  // two groups for three pixels
      {VideoSubtype::YUY2, 6, 4, 2, -1},   {VideoSubtype::IYUV, 4, 4, 2, 12},    {VideoSubtype::IYUV, 8, 4, 2, 22},
      {VideoSubtype::YV12, 4, 4, 4, 24},   {VideoSubtype::IYUV, 3, 4, 2, -1},    {VideoSubtype::None, 16, 4, 2, -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FrameBytesNeeded(c.subtype, c.stride, c.width, c.height), c.bytes)
        << static_cast<int>(c.subtype) << " " << c.stride << " " << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace gifapi
