#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "scale/scale_image.h"
#include "scale/scale_modes.h"
#include "scale/table_reading.h"

namespace gifapi {
namespace {

constexpr uint32_t kSentinel = 0xDEADBEEF;

uint32_t Pixel(uint32_t b, uint32_t g, uint32_t r, uint32_t a) { return b | g << 8 | r << 16 | a << 24; }

std::vector<uint32_t> Scale(const std::vector<uint32_t>& src, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                            int32_t mode) {
  std::vector<uint32_t> dst(static_cast<size_t>(std::max(dw * dh, 1)), kSentinel);
  EXPECT_TRUE(ScaleImage({src.data(), sw, sw, sh}, {dst.data(), dw, dw, dh}, mode, -1.0f).ok());
  return dst;
}

// A request gives the pixels it gives on a fresh thread, whatever was scaled
// before it: each variant differs from the first request in one thing the
// tables depend on (mode, parameter, either source side, either
// destination side), and each runs right after the other.
TEST(ScaleImage, SameResultWhateverCameBefore) {
  struct Request {
    int32_t mode;
    float parameter;
    int32_t sw, sh, dw, dh;
  };
  const Request first{3, -0.5f, 37, 23, 13, 11};
  const Request variants[] = {{5, -0.5f, 37, 23, 13, 11}, {3, -0.75f, 37, 23, 13, 11}, {3, -0.5f, 38, 23, 13, 11},
                              {3, -0.5f, 37, 24, 13, 11}, {3, -0.5f, 37, 23, 14, 11},  {3, -0.5f, 37, 23, 13, 12}};
  std::vector<uint32_t> src(40 * 25);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i * 2654435761u);
  auto scale = [&src](const Request& r) {
    std::vector<uint32_t> dst(static_cast<size_t>(r.dw) * r.dh, kSentinel);
    EXPECT_TRUE(ScaleImage({src.data(), 40, r.sw, r.sh}, {dst.data(), r.dw, r.dw, r.dh}, r.mode, r.parameter).ok());
    return dst;
  };
  auto fresh = [&scale](const Request& r) {
    std::vector<uint32_t> result;
    std::thread([&] { result = scale(r); }).join();
    return result;
  };
  const std::vector<uint32_t> firstAlone = fresh(first);
  for (const Request& v : variants) {
    SCOPED_TRACE(testing::Message() << "mode " << v.mode << " parameter " << v.parameter << " " << v.sw << "x" << v.sh
                                    << " -> " << v.dw << "x" << v.dh);
    (void)scale(first);
    EXPECT_EQ(scale(v), fresh(v));
    EXPECT_EQ(scale(first), firstAlone);
  }
}

TEST(ScaleImage, ModesOutsideTheTableFailAndLeaveTheDestination) {
  const std::vector<uint32_t> src(4, 0x01020304);
  for (int32_t mode : {18, -1, 1000}) {
    std::vector<uint32_t> dst(4, kSentinel);
    const Status status = ScaleImage({src.data(), 2, 2, 2}, {dst.data(), 2, 2, 2}, mode, -1.0f);
    EXPECT_EQ(status.code(), ErrorCode::kInvalidArgument) << mode;
    EXPECT_EQ(dst, std::vector<uint32_t>(4, kSentinel));
  }
}

TEST(ScaleImage, AreaModesDoNotEnlarge) {
  const std::vector<uint32_t> src(12, 0x80808080);
  for (int32_t mode : {12, 13}) {
    EXPECT_EQ(Scale(src, 4, 3, 5, 3, mode), std::vector<uint32_t>(15, kSentinel));
    EXPECT_EQ(Scale(src, 4, 3, 2, 4, mode), std::vector<uint32_t>(8, kSentinel));
  }
}

TEST(ScaleImage, EmptyDestinationWritesNothing) {
  const std::vector<uint32_t> src(12, 0x80808080);
  for (int32_t mode = 0; mode < kScaleModeCount; ++mode) {
    EXPECT_EQ(Scale(src, 4, 3, 0, 3, mode), std::vector<uint32_t>{kSentinel});
    EXPECT_EQ(Scale(src, 4, 3, 3, 0, mode), std::vector<uint32_t>{kSentinel});
    EXPECT_EQ(Scale(src, 4, 3, -2, 3, mode), std::vector<uint32_t>{kSentinel});
  }
}

// No source pixel to sample: nothing is written rather than reading outside
// the image.
TEST(ScaleImage, EmptySourceWritesNothing) {
  const std::vector<uint32_t> src(4, 0x80808080);
  for (int32_t mode = 0; mode < kScaleModeCount; ++mode) {
    if (mode == 12 || mode == 13) continue;  // enlarging: untouched anyway
    EXPECT_EQ(Scale(src, 0, 4, 2, 2, mode), std::vector<uint32_t>(4, kSentinel)) << mode;
    EXPECT_EQ(Scale(src, 4, 0, 2, 2, mode), std::vector<uint32_t>(4, kSentinel)) << mode;
  }
}

// The rounding of each format on two equal taps, along either axis; alpha is
// filtered like every other channel.
TEST(ScaleImage, TwoEqualTapsRoundPerFormat) {
  const std::vector<uint32_t> src = {Pixel(0, 0, 0, 0), Pixel(1, 255, 3, 255)};
  // Fixed16: 0.5 rounds up (1, 2 for 3); Float32: ties to even (0, 2 for 1.5).
  const uint32_t fixed = Pixel(1, 128, 2, 128);
  const uint32_t floating = Pixel(0, 128, 2, 128);
  for (bool vertical : {false, true}) {
    const int32_t sw = vertical ? 1 : 2, sh = vertical ? 2 : 1;
    EXPECT_EQ(Scale(src, sw, sh, 1, 1, 13)[0], fixed) << vertical;
    EXPECT_EQ(Scale(src, sw, sh, 1, 1, 12)[0], floating) << vertical;
  }
}

TEST(ScaleImage, AreaWithUnchangedWidthCopiesColumnsAndAveragesRows) {
  // 3 x 4 -> 3 x 2: each output is the mean of two rows (even sums: exact).
  std::vector<uint32_t> src(12);
  for (uint32_t i = 0; i < 12; ++i) src[i] = Pixel(2 * i, 200 - 10 * i, 4 * i, 254);
  for (int32_t mode : {12, 13}) {
    const std::vector<uint32_t> dst = Scale(src, 3, 4, 3, 2, mode);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        const uint32_t i = static_cast<uint32_t>(6 * y + x);
        EXPECT_EQ(dst[3 * y + x], Pixel(2 * i + 3, 200 - 10 * i - 15, 4 * i + 6, 254)) << mode << " " << x << "," << y;
      }
    }
  }
}

// At unchanged size the interpolating kernels have one tap of full weight,
// and a one-pixel axis has one tap whatever the size: every value comes out
// as it went in, in both formats.
TEST(ScaleImage, OneTapTablesCopyEveryValue) {
  std::vector<uint32_t> src(256);
  for (uint32_t v = 0; v < 256; ++v) src[v] = Pixel(v, 255 - v, (v * 7) & 255, (v * 13) & 255);
  for (int32_t mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17}) {
    const std::vector<uint32_t> dst = Scale(src, 1, 256, 3, 256, mode);
    for (uint32_t y = 0; y < 256; ++y) {
      for (uint32_t x = 0; x < 3; ++x) ASSERT_EQ(dst[3 * y + x], src[y]) << "mode " << mode << " at " << x << "," << y;
    }
  }
}

// A hard edge makes the Lanczos lobes overshoot both ends; the outputs clamp
// to 0 and 255 instead of wrapping.
TEST(ScaleImage, OvershootClampsToTheByteRange) {
  const int32_t sw = 8, dw = 29;
  std::vector<uint32_t> src(sw);
  for (int32_t x = 0; x < sw; ++x) src[x] = x < sw / 2 ? Pixel(0, 0, 0, 0) : Pixel(255, 255, 255, 255);
  for (int32_t mode : {6, 7}) {
    ScaleTables t;
    BuildScaleTables(t, mode, -1.0f, sw, 1, dw, 1);
    const std::vector<uint32_t> dst = Scale(src, sw, 1, dw, 1, mode);
    bool above = false, below = false;
    for (int32_t k = 0; k < dw; ++k) {
      double sum = 0;
      for (int32_t i = 0; i < t.horizontal.exactTaps[k]; ++i) {
        const double w =
            mode == 6 ? test::FloatWeights(t.horizontal, k)[i] : test::FixedWeights(t.horizontal, k)[i] / 32768.0;
        sum += w * (src[t.horizontal.first[k] + i] & 0xFF);
      }
      if (sum > 256) {
        above = true;
        EXPECT_EQ(dst[k], 0xFFFFFFFFu) << k;
      }
      if (sum < -1) {
        below = true;
        EXPECT_EQ(dst[k], 0u) << k;
      }
    }
    EXPECT_TRUE(above && below) << "the case no longer overshoots, mode " << mode;
  }
}

// Every enlargement has edge runs whose first weight lies above 1; in 16-bit
// weights it saturates, and the run must still sum to 1 or a flat image gets
// a dark frame. Both axes enlarge here.
TEST(ScaleImage, FlatImagesStayFlatWhenEnlarged) {
  const uint32_t kFills[] = {Pixel(255, 255, 255, 255), Pixel(50, 50, 200, 255), Pixel(1, 128, 254, 7)};
  const int32_t sh = 3, dw = 540, dh = 7;
  for (int32_t mode = 0; mode < kScaleModeCount; ++mode) {
    if (mode == 12 || mode == 13) continue;  // reduction only
    for (int32_t sw = 50; sw < dw; ++sw) {
      for (uint32_t fill : kFills) {
        const std::vector<uint32_t> src(static_cast<size_t>(sw * sh), fill);
        const std::vector<uint32_t> dst = Scale(src, sw, sh, dw, dh, mode);
        const auto odd = std::find_if(dst.begin(), dst.end(), [&](uint32_t p) { return p != fill; });
        ASSERT_EQ(odd, dst.end()) << "mode " << mode << ", width " << sw << ": pixel " << (odd - dst.begin())
                                  << std::hex << " is " << *odd << " instead of " << fill;
      }
    }
  }
}

// Reductions never saturate a weight: their tables are what they always were
// (pinned).
TEST(ScaleImage, ReductionTablesArePinned) {
  uint64_t hash = 1469598103934665603ull;
  for (int32_t mode = 1; mode < kScaleModeCount; mode += 2) {
    for (int32_t sw : {541, 600, 777, 1080, 1920}) {
      ScaleTables t;
      BuildScaleTables(t, mode, -1.0f, sw, sw, 540, 540);
      for (const AxisTable* table : {&t.horizontal, &t.vertical}) {
        for (uint32_t cell : table->weights) hash = (hash ^ cell) * 1099511628211ull;
      }
    }
  }
  EXPECT_EQ(hash, 0xa042e3933521e0a7ull) << std::hex << hash;
}

}  // namespace
}  // namespace gifapi
