#include "quant/remap_dithered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "quant/histogram.h"
#include "quant/nearest_map.h"
#include "quant/quant_test_images.h"

namespace gifapi {
namespace {

using test::Argb;

ArgbBuffer Image(int w, int h, const std::vector<uint32_t>& pixels) {
  ArgbBuffer image = ArgbBuffer::Allocate(w, h);
  std::copy(pixels.begin(), pixels.end(), image.pixels.get());
  return image;
}

// A palette holding exactly these pixel colours, as the remapper sees them.
ColormapPtr PaletteOf(const std::vector<uint32_t>& colours) {
  ColormapPtr map = NewColormap(static_cast<uint32_t>(colours.size()));
  for (size_t i = 0; i < colours.size(); ++i) map->palette[i].color = ToFloatPixel(colours[i]);
  return map;
}

std::vector<uint8_t> Remap(const ArgbBuffer& image, const Colormap& palette) {
  IndexBuffer out = IndexBuffer::Allocate(image.width, image.height);
  RemapDithered(image, out, palette);
  return {out.pixels.get(), out.pixels.get() + image.width * image.height};
}

std::vector<uint8_t> RemapWithMap(const ArgbBuffer& image, const Colormap& palette, const float* map) {
  IndexBuffer out = IndexBuffer::Allocate(image.width, image.height);
  RemapDitheredWithMap(image, out, palette, map);
  return {out.pixels.get(), out.pixels.get() + image.width * image.height};
}

// 254 opaque colours, far enough apart that the first row's noise and the
// diffused remainders can never carry a pixel to another entry, plus
// transparent black.
std::vector<uint32_t> SpreadColours() {
  std::vector<uint32_t> colours;
  for (uint32_t r = 0; r < 256 && colours.size() < 253; r += 51)
    for (uint32_t g = 0; g < 256 && colours.size() < 253; g += 51)
      for (uint32_t b = 0; b < 256 && colours.size() < 253; b += 36) colours.push_back(Argb(255, r, g, b));
  colours.push_back(Argb(0, 0, 0, 0));
  return colours;
}

TEST(RemapDithered, PaletteOfTheImageColoursIsLossless) {
  const std::vector<uint32_t> colours = SpreadColours();
  ASSERT_LE(colours.size(), 254u);
  const ColormapPtr palette = PaletteOf(colours);
  const int sizes[][2] = {{1, 1}, {1, 37}, {41, 1}, {5, 6}, {64, 48}};
  std::mt19937 random(3);
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    std::vector<uint32_t> pixels(w * h);
    std::vector<uint8_t> expected(w * h);
    for (int k = 0; k < w * h; ++k) {
      expected[k] = static_cast<uint8_t>(random() % colours.size());
      pixels[k] = colours[expected[k]];
    }
    EXPECT_EQ(Remap(Image(w, h, pixels), *palette), expected) << w << "x" << h;
  }
}

TEST(RemapDithered, SameImageSameIndicesAndFlatAreasAreDithered) {
  const std::vector<uint32_t> colours = {Argb(255, 0, 0, 0), Argb(255, 255, 255, 255), Argb(255, 255, 0, 0)};
  const ColormapPtr palette = PaletteOf(colours);
  const int w = 48, h = 40;
  const ArgbBuffer image = Image(w, h, test::MixedImage(w, h, w, 11));
  EXPECT_EQ(Remap(image, *palette), Remap(image, *palette));

  // A flat grey between black and white becomes a mix of both; large errors
  // travel at 3/4 strength, so white falls a little short of the grey's 1/4.
  const std::vector<uint8_t> grey = Remap(Image(w, h, std::vector<uint32_t>(w * h, Argb(255, 64, 64, 64))), *palette);
  const auto whites = std::count(grey.begin(), grey.end(), 1);
  EXPECT_EQ(std::count(grey.begin(), grey.end(), 0) + whites, w * h);
  EXPECT_GT(whites, w * h / 8);
  EXPECT_LT(whites, w * h / 4);
}

TEST(RemapDithered, DitherLevelDecidesHowMuchErrorTravels) {
  const ColormapPtr palette = PaletteOf({Argb(255, 0, 0, 0), Argb(255, 255, 255, 255)});
  const int w = 16, h = 12;
  const ArgbBuffer image = Image(w, h, std::vector<uint32_t>(w * h, Argb(255, 100, 100, 100)));
  const std::vector<float> none(w * h, 0.0f), some(w * h, 0.9f);

  // Level 0: no diffusion, every pixel takes its nearest entry (black).
  const std::vector<uint8_t> plain = RemapWithMap(image, *palette, none.data());
  EXPECT_EQ(plain, std::vector<uint8_t>(w * h, 0));
  // No map at all means 0.9 everywhere.
  const std::vector<uint8_t> fallback = RemapWithMap(image, *palette, nullptr);
  EXPECT_EQ(fallback, RemapWithMap(image, *palette, some.data()));
  EXPECT_GT(std::count(fallback.begin(), fallback.end(), 1), 0);
}

TEST(BuildDitherMap, FlatAreasOneHardEdgesZero) {
  const int w = 20, h = 9;
  std::vector<uint32_t> pixels(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[y * w + x] = x < 10 ? Argb(255, 0, 0, 0) : Argb(255, 255, 255, 255);
  const AlignedArray<float> map = BuildDitherMap(Image(w, h, pixels));
  ASSERT_NE(map, nullptr);
  for (int y = 0; y < h; ++y) {
    EXPECT_EQ(map[y * w + 0], 1.0f) << y;
    EXPECT_EQ(map[y * w + w - 1], 1.0f) << y;
    for (int x = 9; x <= 10; ++x) EXPECT_EQ(map[y * w + x], 0.0f) << x << "," << y;
  }
  // Narrow and low inputs (no blur) and single rows and columns.
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {6, 30}};
  for (const auto& size : sizes) {
    const AlignedArray<float> flat =
        BuildDitherMap(Image(size[0], size[1], std::vector<uint32_t>(size[0] * size[1], Argb(40, 30, 20, 10))));
    for (int k = 0; k < size[0] * size[1]; ++k) EXPECT_EQ(flat[k], 1.0f) << size[0] << "x" << size[1];
  }
}

TEST(BuildDitherMap, NullWhenThePlanesAreNotGranted) {
  if (sizeof(size_t) < 8) GTEST_SKIP() << "the size below only overflows a 64-bit allocation";
  // Far beyond any address space: refused before anything is read.
  ArgbBuffer huge;
  huge.width = huge.height = INT32_MAX;
  huge.stride = 0;
  EXPECT_EQ(BuildDitherMap(huge), nullptr);
}

TEST(RemapDithered, TransparentPixelsTakeTheTransparentBlackEntry) {
  // The transparent entry is not the first, and the palette also holds an
  // opaque black that an opaque neighbour's error must not pull it to.
  const std::vector<uint32_t> colours = {Argb(255, 0, 0, 0), Argb(255, 200, 30, 30), Argb(0, 0, 0, 0),
                                         Argb(255, 30, 30, 200)};
  const ColormapPtr palette = PaletteOf(colours);
  const int w = 9, h = 7;
  std::vector<uint32_t> pixels(w * h, Argb(0, 0, 0, 0));
  for (int k = 0; k < w * h; k += 5) pixels[k] = colours[k % 2 ? 1 : 3];
  const std::vector<uint8_t> indices = Remap(Image(w, h, pixels), *palette);
  for (int k = 0; k < w * h; ++k) EXPECT_EQ(indices[k], pixels[k] ? (k % 2 ? 1 : 3) : 2) << k;
}

TEST(RemapDithered, FirstRowNoiseComesFromTheSeededGenerator) {
  // One opaque pixel of mid grey, level 1 (a 1 x 1 image is flat), with the
  // eight palette corners of a tiny cube around it: which corner wins is set
  // by the signs of the noise carried to column 0, that is error-row entry 1
  // (the generator's outputs 4 to 7, in r, g, b, a order).
  std::mt19937 generator(12345);
  float noise[8];
  for (float& n : noise)
    n = static_cast<float>((static_cast<double>(generator()) * (1.0 / 4294967295.0) - 0.5) / 255.0);
  const float g = 128.0f / 255.0f, step = 0.0005f;
  ColormapPtr palette = NewColormap(8);
  for (uint32_t i = 0; i < 8; ++i)
    palette->palette[i].color = {1.0f, g + (i & 4 ? step : -step), g + (i & 2 ? step : -step),
                                 g + (i & 1 ? step : -step)};
  const FloatPixel d = {std::min(1.0f + noise[7], 1.0f), g + noise[4], g + noise[5], g + noise[6]};
  const NearestMapPtr nearest = BuildNearestMap(*palette);
  const uint32_t expected = FindNearest(*nearest, d, 1.0f, nullptr);
  EXPECT_EQ((expected >> 2 & 1), noise[4] > 0 ? 1u : 0u);  // the search really sees the noise
  EXPECT_EQ(Remap(Image(1, 1, {Argb(255, 128, 128, 128)}), *palette), std::vector<uint8_t>{uint8_t(expected)});
}

// The indices of a seeded image, pinned bit for bit: every faster form of
// the search and of the pixel loop must give exactly these. The palette
// holds translucent entries and transparent black, the image translucent,
// transparent, flat, edged and noisy areas, both directions of travel.
// A different hash means every GIF's pixels changed too, so it is a fault
// unless the remapping arithmetic was meant to change; only then re-pin, with
// the value the failure prints, in the commit that changes it and says why.
TEST(RemapDithered, PinnedIndices) {
  std::mt19937 random(77);
  ColormapPtr palette = NewColormap(255);
  for (uint32_t i = 0; i < 255; ++i) {
    const uint32_t alpha = i == 0 ? 0 : (i % 9 == 0 ? random() % 256 : 255);
    palette->palette[i].color = ToFloatPixel(alpha << 24 | (random() & 0xFFFFFF));
  }
  const int w = 97, h = 61;
  const std::vector<uint8_t> indices = Remap(Image(w, h, test::MixedImage(w, h, w, 5)), *palette);
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t v : indices) hash = (hash ^ v) * 1099511628211ull;
  EXPECT_EQ(hash, 0xcba96d3cb8f3649bull) << std::hex << hash;
}

}  // namespace
}  // namespace gifapi
