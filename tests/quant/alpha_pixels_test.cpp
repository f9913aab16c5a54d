#include "quant/alpha_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/premultiply.h"
#include "quant/histogram.h"
#include "quant/quant_test_images.h"

namespace gifapi {
namespace {

using test::Argb;

// Rows `stridePixels` apart, the padding filled with `padding`.
ArgbBuffer Image(int w, int h, const std::vector<uint32_t>& pixels, int stridePixels = 0, uint32_t padding = 0) {
  if (stridePixels == 0) stridePixels = w;
  ArgbBuffer image;
  image.pixels = std::make_unique<uint32_t[]>(static_cast<size_t>(stridePixels) * h);
  image.stride = stridePixels * 4;
  image.width = w;
  image.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < stridePixels; ++x) image.Row(y)[x] = x < w ? pixels[static_cast<size_t>(y) * w + x] : padding;
  return image;
}

TEST(FlattenAlpha, ThresholdsAtOneHalfAndUnpremultiplies) {
  struct Case {
    uint32_t in, out;
  } cases[] = {
      {Argb(255, 12, 200, 7), Argb(255, 12, 200, 7)},        // opaque: unchanged
      {Argb(0, 0, 0, 0), 0},                                 // transparent black
      {Argb(127, 127, 60, 0), 0},                            // just below one half
      {Argb(128, 64, 128, 0), Argb(255, 128, 255, 0)},       // just at one half
      {Argb(200, 200, 100, 1), Argb(255, 255, 128, 1)},      // 100 * 255 / 200 = 127.5 rounds up
      {Argb(150, 200, 150, 149), Argb(255, 255, 255, 253)},  // above alpha (not premultiplied): at most 255
  };
  std::vector<uint32_t> in, out;
  for (const Case& c : cases) {
    in.push_back(c.in);
    out.push_back(c.out);
  }
  // Two rows of three with padding, which must stay as it was.
  ArgbBuffer image = Image(3, 2, in, 5, Argb(7, 1, 2, 3));
  FlattenAlpha(image);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(image.Row(y)[x], out[static_cast<size_t>(y) * 3 + x]) << y << "," << x;
    for (int x = 3; x < 5; ++x) EXPECT_EQ(image.Row(y)[x], Argb(7, 1, 2, 3));
  }
}

TEST(FlattenAlpha, UndoesTheLoadersPremultiplicationToWithinOneLevel) {
  int worst = 0;
  for (uint32_t a = kOpaqueAlphaThreshold; a <= 255; ++a)
    for (uint32_t c = 0; c <= 255; ++c) {
      const uint32_t p = platform::PremultiplyChannel(c, a);
      ArgbBuffer image = Image(1, 1, {a << 24 | p << 16 | p << 8 | p});
      FlattenAlpha(image);
      const uint32_t got = image.pixels[0];
      ASSERT_EQ(got >> 24, 255u);
      ASSERT_TRUE((got & 0xFF) == ((got >> 8) & 0xFF) && (got & 0xFF) == ((got >> 16) & 0xFF));
      worst = std::max(worst, std::abs(static_cast<int>(got & 0xFF) - static_cast<int>(c)));
    }
  EXPECT_LE(worst, 1);
}

TEST(HasTranslucentPixel, LooksAtPixelsNotPadding) {
  EXPECT_FALSE(HasTranslucentPixel(Image(2, 2, std::vector<uint32_t>(4, Argb(255, 1, 2, 3)), 3, 0)));
  std::vector<uint32_t> pixels(4, Argb(255, 1, 2, 3));
  pixels[3] = Argb(254, 1, 2, 3);
  EXPECT_TRUE(HasTranslucentPixel(Image(2, 2, pixels, 3, Argb(255, 0, 0, 0))));
}

TEST(AddOpaquePixelsToHistogram, CountsOpaquePixelsOnlyAndMatchesTheOpaqueForm) {
  ColorWeightTablePtr plain = NewColorWeightTable();
  ColorWeightTablePtr alpha = NewColorWeightTable();
  const int w = 29, h = 17;
  std::vector<uint32_t> pixels = test::MixedImage(w, h, w, 3);
  for (uint32_t& p : pixels) p |= 0xFF000000u;
  const ArgbBuffer opaque = Image(w, h, pixels);
  AddFrameToHistogram(*plain, ViewOf(opaque));
  AddOpaquePixelsToHistogram(*alpha, opaque);
  EXPECT_EQ(std::memcmp(plain->weights, alpha->weights, sizeof plain->weights), 0);

  // Half of it transparent: those pixels add nothing, not even to black.
  ColorWeightTablePtr half = NewColorWeightTable();
  std::vector<uint32_t> cut = pixels;
  for (size_t i = 0; i < cut.size(); i += 2) cut[i] = 0;
  AddOpaquePixelsToHistogram(*half, Image(w, h, cut));
  EXPECT_EQ(half->weights[0], 0.0f);
  for (size_t i = 1; i < cut.size(); i += 2) EXPECT_GT(half->weights[cut[i] & 0xFFFFFF], 0.0f) << i;
  for (size_t i = 0; i < cut.size(); i += 2) {
    bool elsewhere = false;
    for (size_t j = 1; j < cut.size(); j += 2) elsewhere = elsewhere || (cut[j] & 0xFFFFFF) == (pixels[i] & 0xFFFFFF);
    if (!elsewhere) {
      EXPECT_EQ(half->weights[pixels[i] & 0xFFFFFF], 0.0f) << i;
    }
  }
}

// Two opaque areas, left and right, with a transparent band between them
// that spans every row: since no error passes into or out of a transparent
// pixel, and the band is wider than the dither map's reach, the right area's
// indices do not depend on anything left of it.
TEST(RemapDitheredWithTransparency, NoErrorCrossesTransparentPixels) {
  const int w = 60, h = 14, bandFrom = 20, bandTo = 40;
  ColormapPtr palette = NewColormap(6);
  for (uint32_t i = 0; i < 6; ++i) palette->palette[i].color = ToFloatPixel(Argb(255, i * 51, i * 51, i * 51));
  auto make = [&](uint32_t leftSeed) {
    std::mt19937 random(leftSeed);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (x < bandFrom) {
          pixels.push_back(0xFF000000u | (random() & 0xFFFFFF));
        } else if (x < bandTo) {
          pixels.push_back(0);
        } else {
          const uint32_t v = 100 + static_cast<uint32_t>(x + y);  // between entries: dithered
          pixels.push_back(Argb(255, v, v, v));
        }
      }
    const ArgbBuffer image = Image(w, h, pixels);
    IndexBuffer out = IndexBuffer::Allocate(w, h);
    RemapDitheredWithTransparency(image, out, *palette, 255);
    return std::vector<uint8_t>(out.pixels.get(), out.pixels.get() + w * h);
  };
  const std::vector<uint8_t> reference = make(1);
  for (uint32_t seed : {2u, 3u}) {
    const std::vector<uint8_t> other = make(seed);
    for (int y = 0; y < h; ++y)
      for (int x = bandFrom; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (x < bandTo) {
          EXPECT_EQ(other[i], 255) << x << "," << y;
        } else {
          EXPECT_EQ(other[i], reference[i]) << x << "," << y;
        }
      }
  }
  // The right area is dithered, not flat.
  std::set<uint8_t> used;
  for (int y = 0; y < h; ++y)
    for (int x = bandTo; x < w; ++x) used.insert(reference[static_cast<size_t>(y) * w + x]);
  EXPECT_GE(used.size(), 2u);
}

}  // namespace
}  // namespace gifapi
