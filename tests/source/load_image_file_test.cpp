// LoadImageFile over every format family: pixels in B, G, R, A order,
// premultiplied, rows top to bottom; and the failures that must stay quiet.

#include "source/load_image_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/test_paths.h"
#include "platform/exif_orientation.h"
#include "platform/image_decoder.h"
#include "platform/utf.h"
#include "platform/platform_services.h"
#include "platform/premultiply.h"
#include "still_image_fixtures.h"

// The fixtures are written with designated initializers that leave the
// other members at their defaults, which GCC 12 warns about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace gifapi {
namespace {

using test::Bytes;

// Copies width * height * 4 bytes in one run and never looks at the stride, so it is right only
// for packed rows; MustLoad checks that before ExpectImage gets here. The cast makes the whole
// product size_t.
Bytes PixelBytes(const ArgbBuffer& image) {
  const auto* p = reinterpret_cast<const uint8_t*>(image.pixels.get());
  return Bytes(p, p + static_cast<size_t>(image.width) * image.height * 4);
}

// Adding 127 before the integer division rounds to nearest: 200 at alpha 128 gives (25600 + 127) /
// 255 = 100, and 200 at alpha 51 gives exactly 40.
uint8_t Premultiplied(int c, int a) { return static_cast<uint8_t>((c * a + 127) / 255); }

// RGB samples to the opaque B, G, R, A bytes expected from them.
Bytes OpaqueBgra(const Bytes& rgb) {
  Bytes out;
  // The test is i + 2 < size, not i < size - 2, so an empty input does not wrap around and a
  // trailing incomplete triple is dropped.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.insert(out.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 255});
  return out;
}

// Samples come out row by row with the channels interleaved, and the cast keeps them modulo 256: x
// = 7 gives 259, stored as 3. The step of 71 between channels makes swapped channels show up, and
// the different steps for x and y do the same for swapped rows and columns. With four channels,
// alpha varies as well.
Bytes Gradient(int width, int height, int channels) {
  Bytes out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) out.push_back(static_cast<uint8_t>(x * 37 + y * 11 + c * 71));
  return out;
}

// Shared ground for the loading tests: a test writes a file into dir_, either with Put or with one
// of the format writers, and then hands its UTF-16 path to ExpectImage for an exact comparison, or
// to MustLoad when it has to inspect the pixels itself, as with lossy JPEG.
class LoadImageFileTest : public ::testing::Test {
 protected:
  // Runs once, ahead of the first test of this suite, so the services are started before any file
  // is loaded.
  static void SetUpTestSuite() { platform::StartServices(); }

  // Returns the UTF-16 path that LoadImageFile takes. Several tests put different bytes under one
  // name, such as image.bmp, in a loop, so a later write has to replace the earlier file
  // completely.
  std::u16string Put(const std::string& name, const Bytes& bytes) {
    test::WriteFileBytes(dir_ / name, bytes);
    return test::U16(dir_ / name);
  }
  // Loads into a fresh buffer and expects success with packed rows, and the
  // size read from the header, when it is, to be the decoded one.
  ArgbBuffer MustLoad(const std::u16string& path) {
    // GoogleTest's ASSERT macros need a function returning void, so a failed load is only recorded
    // here and the buffer is returned regardless. Callers must check image.pixels before they read
    // any pixel.
    ArgbBuffer image;
    EXPECT_TRUE(LoadImageFile(path, image).ok());
    if (image.pixels) {
      EXPECT_EQ(image.stride, image.width * 4);
      // Some formats give no size without decoding, so a missing one is accepted here; a test that
      // requires the probe to succeed has to say so itself. When a size is given it must be the
      // shown one, after any turn.
      if (const auto size = ProbeImageFileSize(path)) {
        EXPECT_EQ(*size, (platform::ImageExtent{image.width, image.height}));
      }
    }
    return image;
  }
  // The ASSERT leaves only this helper, not the calling test, so a loop over cases goes on to its
  // next case after a failed load.
  void ExpectImage(const std::u16string& path, int width, int height, const Bytes& bgra) {
    const ArgbBuffer image = MustLoad(path);
    ASSERT_TRUE(image.pixels);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(PixelBytes(image), bgra);
  }

  // GoogleTest builds a new fixture object for every test, so tests do not see each other's files.
  test::TempDir dir_;
};

// Goes through all 65536 pairs of colour and alpha in a single call. The three colour bytes of a
// pixel are c, 255 - c and c / 2, so a result written to the wrong channel is noticed too.
TEST(Premultiply, RoundsToNearestForEveryColourAndAlpha) {
  std::vector<uint8_t> pixels;
  for (int a = 0; a <= 255; ++a)
    for (int c = 0; c <= 255; ++c)
      pixels.insert(pixels.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
  // The second argument counts pixels, not bytes, hence the division by four.
  platform::PremultiplyBgra(pixels.data(), pixels.size() / 4);
  // Works in floating point, so it does not repeat the integer formula being tested. No tie can
  // arise: c * a / 255 ending in one half would make the even number 2 * c * a equal to an odd
  // multiple of 255.
  const auto nearest = [](int c, int a) { return static_cast<int>(c * a / 255.0 + 0.5); };
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // Undoes the order in which the pixels were pushed, alpha outermost: byte 2068 belongs to
    // pixel 517, which is 2 * 256 + 5, so a = 2 and c = 5.
    const int a = static_cast<int>(i / 4 / 256);
    const int c = static_cast<int>(i / 4 % 256);
    ASSERT_EQ(pixels[i], nearest(c, a)) << c << " " << a;
    ASSERT_EQ(pixels[i + 1], nearest(255 - c, a)) << c << " " << a;
    ASSERT_EQ(pixels[i + 2], nearest(c / 2, a)) << c << " " << a;
    ASSERT_EQ(pixels[i + 3], a);
  }
}

// One table row: what the fixture writer is told to store, and the premultiplied B, G, R, A bytes
// that loading it must give. PNG and BMP share it; TIFF has its own struct because a file there
// can hold several pages.
template <typename Spec>
struct FixtureCase {
  const char* name;
  Spec spec;
  Bytes expected;
};
using PngCase = FixtureCase<test::PngSpec>;

TEST_F(LoadImageFileTest, PngColourTypesAndDepths) {
  // Rows hold the bytes as PNG packs them, leftmost pixel in the highest bits: 0xE4 is 11 10 01
  // 00, so palette entries 3, 2, 1, 0. Low depths are stretched to the full range, so the 4-bit
  // grey 1 becomes 17. A palette entry beyond the end of the alpha list is opaque, like entry 2 of
  // palette_trns, and a fully transparent pixel loses its colour and becomes four zeros.
  const PngCase cases[] = {
      {"rgba8",
       {.width = 3, .colourType = PNG_COLOR_TYPE_RGBA, .rows = {200, 100, 50, 128, 10, 20, 30, 0, 1, 2, 3, 255}},
       {25, 50, 100, 128, 0, 0, 0, 0, 3, 2, 1, 255}},
      {"palette_trns",
       {.width = 3,
        .colourType = PNG_COLOR_TYPE_PALETTE,
        .rows = {0, 1, 2},
        .paletteRgb = {255, 0, 0, 0, 255, 0, 0, 0, 255},
        .paletteAlpha = {0, 128}},
       {0, 0, 0, 0, 0, 128, 0, 128, 255, 0, 0, 255}},
      {"palette_2bit",
       {.width = 4,
        .colourType = PNG_COLOR_TYPE_PALETTE,
        .bitDepth = 2,
        .rows = {0xE4},
        .paletteRgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}},
       {120, 110, 100, 255, 90, 80, 70, 255, 60, 50, 40, 255, 30, 20, 10, 255}},
      {"grey_1bit",
       {.width = 3, .colourType = PNG_COLOR_TYPE_GRAY, .bitDepth = 1, .rows = {0xA0}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey_4bit",
       {.width = 2, .colourType = PNG_COLOR_TYPE_GRAY, .bitDepth = 4, .rows = {0xF1}},
       {255, 255, 255, 255, 17, 17, 17, 255}},
      {"grey_alpha",
       {.width = 2, .colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .rows = {200, 51, 90, 255}},
       {40, 40, 40, 51, 90, 90, 90, 255}},
      {"grey_trns",
       {.width = 2, .colourType = PNG_COLOR_TYPE_GRAY, .rows = {7, 8}, .transparentColour = {7}},
       {0, 0, 0, 0, 8, 8, 8, 255}},
      {"rgb_trns",
       {.width = 2, .colourType = PNG_COLOR_TYPE_RGB, .rows = {1, 2, 3, 4, 5, 6}, .transparentColour = {1, 2, 3}},
       {0, 0, 0, 0, 6, 5, 4, 255}},
      // 16-bit samples round to nearest: 0x12F0 is 18.86 / 255.
      {"rgb16",
       {.colourType = PNG_COLOR_TYPE_RGB, .bitDepth = 16, .rows = {0x12, 0xF0, 0x80, 0x80, 0xFF, 0xFF}},
       {255, 128, 19, 255}},
      {"rgba16",
       {.colourType = PNG_COLOR_TYPE_RGBA, .bitDepth = 16, .rows = {0xFF, 0xFF, 0, 0, 0, 0, 0x80, 0x80}},
       {0, 0, 128, 128}},
      {"grey16", {.colourType = PNG_COLOR_TYPE_GRAY, .bitDepth = 16, .rows = {0x12, 0xF0}}, {19, 19, 19, 255}},
      {"rows_top_down",
       {.width = 2, .height = 2, .colourType = PNG_COLOR_TYPE_RGB, .rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
       OpaqueBgra({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
  };
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::WritePng(dir_ / (std::string(c.name) + ".png"), c.spec);
    ExpectImage(test::U16(dir_ / (std::string(c.name) + ".png")), c.spec.width, c.spec.height, c.expected);
  }
}

// Neither 13 nor 11 is a multiple of the 8 by 8 pattern that Adam7 repeats, so the interlace
// passes end in partial blocks at the right and bottom edges.
TEST_F(LoadImageFileTest, InterlacedPngMatchesItsPlainForm) {
  const int w = 13, h = 11;
  test::PngSpec spec{.width = w, .height = h, .colourType = PNG_COLOR_TYPE_RGBA, .rows = Gradient(w, h, 4)};
  Bytes expected;
  for (size_t i = 0; i < spec.rows.size(); i += 4) {
    // PNG stores straight alpha in R, G, B, A order, so each pixel is both reversed and
    // premultiplied to get the expected bytes.
    const uint8_t a = spec.rows[i + 3];
    expected.insert(expected.end(), {Premultiplied(spec.rows[i + 2], a), Premultiplied(spec.rows[i + 1], a),
                                     Premultiplied(spec.rows[i], a), a});
  }
  test::WritePng(dir_ / "plain.png", spec);
  // Only this flag changes between the two files. Both are held against the same expected bytes,
  // so a fault in interlacing is told apart from one in reading RGBA.
  spec.interlaced = true;
  test::WritePng(dir_ / "adam7.png", spec);
  ExpectImage(test::U16(dir_ / "plain.png"), w, h, expected);
  ExpectImage(test::U16(dir_ / "adam7.png"), w, h, expected);
}

// Flat colours survive JPEG's loss to within a step or two.
using Bgr = std::array<uint8_t, 3>;

// x is added while the row pointer still steps by whole pixels, and only then is it read as bytes.
// The tolerance covers the three colours; alpha must be exactly 255, since it is not part of what
// JPEG compresses.
void ExpectNear(const ArgbBuffer& image, int x, int y, const Bgr& bgr, int tolerance) {
  const auto* p = reinterpret_cast<const uint8_t*>(image.Row(y) + x);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], bgr[c], tolerance) << "channel " << c << " at " << x << "," << y;
  EXPECT_EQ(p[3], 255);
}

// Two flat bands meet at row 240, a multiple of 16, so no JPEG block holds both colours.
TEST_F(LoadImageFileTest, ColourJpegLoadsOpaqueWithPackedRows) {
  const int w = 640, h = 480;
  test::JpegSpec spec{.width = w, .height = h, .components = 3};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      spec.samples.insert(spec.samples.end(),
                          {uint8_t(y < 240 ? 200 : 20), uint8_t(y < 240 ? 100 : 60), uint8_t(y < 240 ? 50 : 220)});
  test::WriteJpeg(dir_ / "photo.jpg", spec);
  const ArgbBuffer image = MustLoad(test::U16(dir_ / "photo.jpg"));
  ASSERT_TRUE(image.pixels);
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
  EXPECT_EQ(image.stride, 2560);
  const Bytes bytes = PixelBytes(image);
  // Alpha is checked at every pixel, colour only at a few points: the corners, the middle, and
  // rows 231 and 248, which stay a little clear of the edge between the bands so that blending
  // there cannot disturb them.
  for (size_t i = 3; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], 255) << "pixel " << i / 4;
  for (int y : {0, 100, 231, 248, 479})
    for (int x : {0, 333, 639}) ExpectNear(image, x, y, y < 240 ? Bgr{50, 100, 200} : Bgr{220, 60, 20}, 3);
}

// One flat-coloured picture: sample is a single pixel in the component order handed to the JPEG
// writer, repeated over the whole area, and bgr is the colour that must come back.
struct JpegCase {
  const char* name;
  int components;
  bool adobe;
  bool ycck;
  bool progressive;
  Bytes sample;
  Bgr bgr;
};

// The plain CMYK case holds the complement of the Adobe ones, 255 - 128 = 127 and 255 - 200 = 55,
// so all three four-component files describe the same ink and must load as the same colour.
// Treating the inversion alike for both kinds would break one of them.
TEST_F(LoadImageFileTest, GreyProgressiveAndCmykJpeg) {
  // Adobe files store CMYK inverted; (255, 128, 0, 200) stored so is ink
  // (0, 127, 255, 55) and gives R 255 * 200 / 255, G 128 * 200 / 255, B 0.
  const JpegCase cases[] = {
      {"grey", 1, false, false, false, {77}, {77, 77, 77}},
      {"progressive_colour", 3, false, false, true, {200, 100, 50}, {50, 100, 200}},
      {"cmyk_adobe", 4, true, false, false, {255, 128, 0, 200}, {0, 100, 200}},
      {"ycck_adobe", 4, true, true, false, {255, 128, 0, 200}, {0, 100, 200}},
      {"cmyk_plain", 4, false, false, false, {0, 127, 255, 55}, {0, 100, 200}},
  };
  for (const JpegCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::JpegSpec spec{.width = 24,
                        .height = 16,
                        .components = c.components,
                        .adobeMarker = c.adobe,
                        .ycck = c.ycck,
                        .progressive = c.progressive};
    for (int i = 0; i < spec.width * spec.height; ++i)
      spec.samples.insert(spec.samples.end(), c.sample.begin(), c.sample.end());
    test::WriteJpeg(dir_ / "image.jpg", spec);
    const ArgbBuffer image = MustLoad(test::U16(dir_ / "image.jpg"));
    ASSERT_TRUE(image.pixels);
    EXPECT_EQ(image.width, 24);
    EXPECT_EQ(image.height, 16);
    // Grey gets the tighter tolerance because it goes through no colour conversion; the other
    // kinds add that rounding to the compression loss.
    for (int y : {0, 15})
      for (int x : {0, 23}) ExpectNear(image, x, y, c.bgr, c.components == 1 ? 1 : 3);
    // Taller than a strip of turned rows, shown a quarter turn clockwise.
    spec.height = 40;
    // The samples must match the new height, and the loop below appends, so the old ones have to
    // go first.
    spec.samples.clear();
    for (int i = 0; i < spec.width * spec.height; ++i)
      spec.samples.insert(spec.samples.end(), c.sample.begin(), c.sample.end());
    spec.app1 = test::ExifWithOrientation(6, false);
    test::WriteJpeg(dir_ / "turned.jpg", spec);
    const ArgbBuffer turned = MustLoad(test::U16(dir_ / "turned.jpg"));
    ASSERT_TRUE(turned.pixels);
    // Stored 24 wide and 40 high, the picture is shown 40 wide and 24 high.
    EXPECT_EQ(std::make_pair(turned.width, turned.height), std::make_pair(40, 24));
    // Every pixel is visited, so a strip left unfilled or written to the wrong place shows up. The
    // colour is flat, so the direction of the turn is not proved here;
    // OrientationTagTurnsJpegAndTiff does that.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) ExpectNear(turned, x, y, c.bgr, c.components == 1 ? 1 : 3);
  }
}

// Expected describes the first page alone, and its width and height are taken from pages[0].
struct TiffCase {
  const char* name;
  std::vector<test::TiffPage> pages;
  Bytes expected;
};

TEST_F(LoadImageFileTest, TiffCompressionsLayoutsAndAlpha) {
  const Bytes rgb5x3 = Gradient(5, 3, 3);
  const Bytes rgb40x24 = Gradient(40, 24, 3);
  // The tiled case is 40 by 24 with 16-pixel tiles, so it needs three columns and two rows of
  // tiles, with the last of each only half covered by the picture. In the alpha cases the same
  // pixel (200, 100, 50, 128) is halved when its alpha is unassociated, has only its 200 cut to
  // 128 when associated, and keeps its colour at full opacity when the fourth sample's meaning is
  // unspecified.
  const TiffCase cases[] = {
      {"lzw_strips",
       {{.width = 5, .height = 3, .compression = COMPRESSION_LZW, .samples = rgb5x3}},
       OpaqueBgra(rgb5x3)},
      {"packbits_strips",
       {{.width = 5, .height = 3, .compression = COMPRESSION_PACKBITS, .samples = rgb5x3}},
       OpaqueBgra(rgb5x3)},
      {"deflate_tiles",
       {{.width = 40, .height = 24, .compression = COMPRESSION_ADOBE_DEFLATE, .tileSide = 16, .samples = rgb40x24}},
       OpaqueBgra(rgb40x24)},
      {"grey",
       {{.width = 3, .samplesPerPixel = 1, .photometric = PHOTOMETRIC_MINISBLACK, .samples = {0, 77, 255}}},
       {0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255}},
      {"unassociated_alpha",
       {{.width = 2,
         .samplesPerPixel = 4,
         .extraSample = EXTRASAMPLE_UNASSALPHA,
         .samples = {200, 100, 50, 128, 9, 9, 9, 0}}},
       {25, 50, 100, 128, 0, 0, 0, 0}},
      // Associated data is already premultiplied; colour above alpha cannot be.
      {"associated_alpha",
       {{.width = 2,
         .samplesPerPixel = 4,
         .extraSample = EXTRASAMPLE_ASSOCALPHA,
         .samples = {100, 50, 25, 128, 200, 100, 50, 128}}},
       {25, 50, 100, 128, 50, 100, 128, 128}},
      {"unspecified_extra_sample",
       {{.width = 1, .samplesPerPixel = 4, .extraSample = EXTRASAMPLE_UNSPECIFIED, .samples = {200, 100, 50, 128}}},
       {50, 100, 200, 255}},
      {"first_page_only",
       {{.samples = {255, 0, 0}}, {.width = 2, .samples = {0, 255, 0, 0, 255, 0}}},
       {0, 0, 255, 255}},
  };
  for (const TiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteTiff(dir_ / "image.tif", c.pages);
    ExpectImage(test::U16(dir_ / "image.tif"), c.pages[0].width, c.pages[0].height, c.expected);
  }
}

using BmpCase = FixtureCase<test::BmpSpec>;

// A camera's Orientation tag: the image loads as a viewer shows it.
TEST_F(LoadImageFileTest, OrientationTagTurnsJpegAndTiff) {
  // The quadrants picture has a different look under each turn and mirror, so comparing the loaded
  // quadrants with ShownQuadrants tells the orientations apart. The JPEG files carry the tag in an
  // Exif block of either byte order, the TIFF files in their own directory.
  const int w = test::kQuadrantsWidth, h = test::kQuadrantsHeight;
  const Bytes grey = test::QuadrantsGrey();
  // 0: no tag; 9: out of range, as stored.
  for (int orientation = 0; orientation <= 9; ++orientation) {
    for (const char* format : {"jpeg-le", "jpeg-be", "tiff"}) {
      SCOPED_TRACE(std::string(format) + " orientation " + std::to_string(orientation));
      const std::string name = std::string(format) + std::to_string(orientation) + ".img";
      if (format[0] == 'j') {
        test::JpegSpec spec{.width = w, .height = h, .components = 1, .samples = grey};
        // Reached only for the two JPEG names, where character 5 is the l or b of the byte order.
        // Orientation 0 adds no block at all.
        if (orientation > 0) spec.app1 = test::ExifWithOrientation(orientation, format[5] == 'b');
        test::WriteJpeg(dir_ / name, spec);
      } else {
        if (orientation > 8) continue;  // libtiff refuses to write it
        test::WriteTiff(dir_ / name, {{.width = w,
                                       .height = h,
                                       .samplesPerPixel = 1,
                                       .photometric = PHOTOMETRIC_MINISBLACK,
                                       .orientation = orientation,
                                       .samples = grey}});
      }
      // MustLoad accepts a probe that finds nothing, so this line makes sure a size is found and
      // its comparison with the turned picture really takes place.
      EXPECT_TRUE(ProbeImageFileSize(test::U16(dir_ / name)));
      const ArgbBuffer image = MustLoad(test::U16(dir_ / name));
      ASSERT_TRUE(image.pixels);
      // Orientations 5 to 8 include a quarter turn and swap the sides; 0 and 9 keep the stored
      // ones.
      const bool turned = orientation >= 5 && orientation <= 8;
      ASSERT_EQ(image.width, turned ? h : w);
      ASSERT_EQ(image.height, turned ? w : h);
      EXPECT_EQ(test::QuadrantsOf(image), test::ShownQuadrants(orientation));
    }
  }
}

TEST(ExifOrientation, DamagedOrForeignBlocksGiveNoOrientation) {
  const Bytes good = test::ExifWithOrientation(6);
  EXPECT_EQ(platform::ExifOrientation(good.data(), good.size()), 6);
  const Bytes big = test::ExifWithOrientation(3, true);
  EXPECT_EQ(platform::ExifOrientation(big.data(), big.size()), 3);
  // Every truncation reads nothing past its end and finds nothing.
  for (size_t n = 0; n < good.size() - 6; ++n) EXPECT_EQ(platform::ExifOrientation(good.data(), n), 0) << n;
  Bytes wrongType = good;
  // The index skips the 6-byte Exif identifier, the 8-byte TIFF header, the 2-byte entry count and
  // the 2-byte tag, which leads to the low byte of the entry's type.
  wrongType[6 + 8 + 2 + 2] = 4;  // LONG instead of SHORT
  EXPECT_EQ(platform::ExifOrientation(wrongType.data(), wrongType.size()), 0);
  Bytes farDirectory = good;
  // Bytes 4 to 7 of the TIFF header hold the offset of the first directory. Setting the lowest and
  // the highest byte makes it at least 0xFF0000F0, a value that also overflows 32 bits once a
  // length is added carelessly.
  farDirectory[6 + 4] = 0xF0, farDirectory[6 + 7] = 0xFF;  // offset beyond the block
  EXPECT_EQ(platform::ExifOrientation(farDirectory.data(), farDirectory.size()), 0);
  Bytes xmp = good;
  // XMP travels in the same kind of JPEG segment under another identifier, so the leading bytes
  // have to be compared before anything is parsed.
  xmp[0] = 'h';
  EXPECT_EQ(platform::ExifOrientation(xmp.data(), xmp.size()), 0);

  // Found among a JPEG file's first markers, also after a JFIF block.
  const Bytes bare = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9};
  // The bare file is a start marker, an APP0 segment and an end marker. The segment's length of 4
  // counts its own two bytes, which leaves two of payload.
  const Bytes tagged = test::WithApp1(bare, test::ExifWithOrientation(8));
  EXPECT_EQ(platform::JpegExifOrientation(tagged.data(), tagged.size()), 8);
  EXPECT_EQ(platform::JpegExifOrientation(bare.data(), bare.size()), 0);
  for (size_t n = 0; n < tagged.size() - 8; ++n) EXPECT_EQ(platform::JpegExifOrientation(tagged.data(), n), 0) << n;

  // A TIFF file's first directory, wherever the header says it lies; cut
  // short before the tag's entry ends, it gives nothing.
  const Bytes rgb = {1, 2, 3, 4, 5, 6};
  uint32_t offset = 0;
  bool bigEndian = false;
  // A JPEG's bytes must not pass for a TIFF header.
  EXPECT_FALSE(platform::TiffFirstDirectory(bare.data(), bare.size(), offset, bigEndian));
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian TIFF" : "little-endian TIFF");
    const Bytes tiff = test::TiffWithOrientation(2, 1, rgb, 7, big);
    // Starts from the wrong answer, so the comparison after the call proves that the function set
    // the flag itself.
    bigEndian = !big;
    ASSERT_TRUE(platform::TiffFirstDirectory(tiff.data(), tiff.size(), offset, bigEndian));
    EXPECT_EQ(bigEndian, big);
    // Guards the pointer and the subtraction below, which would wrap around if the offset lay past
    // the end.
    ASSERT_LT(offset, tiff.size());
    EXPECT_EQ(platform::TiffDirectoryOrientation(tiff.data() + offset, tiff.size() - offset, big), 7);
    // The count takes 2 bytes, the six entries before this one 12 each, and the entry needs 10
    // more: tag 2, type 2, count 4, value 2. That makes 84, so every prefix up to 83 bytes must
    // give 0.
    const size_t tagEnd = 2 + 6 * 12 + 10;  // the seventh entry, up to its value
    for (size_t n = 0; n < tagEnd; ++n)
      EXPECT_EQ(platform::TiffDirectoryOrientation(tiff.data() + offset, n, big), 0) << n;
    // Here the directory is complete and merely has no Orientation entry, which must give 0 just
    // as a damaged one does.
    const Bytes untagged = test::TiffWithOrientation(2, 1, rgb, 0, big);
    ASSERT_TRUE(platform::TiffFirstDirectory(untagged.data(), untagged.size(), offset, bigEndian));
    EXPECT_EQ(platform::TiffDirectoryOrientation(untagged.data() + offset, untagged.size() - offset, big), 0);
  }
}

TEST_F(LoadImageFileTest, BmpDepthsOrdersAndRle) {
  // Rows are listed in file order, so with a positive height the first one is the bottom of the
  // picture and comes last in the expected bytes; a negative height stores the top row first.
  // Palette entries are written 0xRRGGBB: 0x102030 loads as 0x30, 0x20, 0x10. In rle8 the pair 0,
  // 0 ends a row and 0, 1 the picture, and the absolute run of three indices is followed by a zero
  // because such runs are padded to an even length.
  const BmpCase cases[] = {
      {"pal8_bottom_up",
       {.width = 3,
        .height = 2,
        .bitCount = 8,
        .palette = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080},
        .rows = {{2, 1, 0}, {3, 3, 1}}},
       {128, 128, 128, 255, 128, 128, 128, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}},
      {"pal1",
       {.width = 3, .bitCount = 1, .palette = {0x000000, 0xFFFFFF}, .rows = {{0xA0}}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"pal4",
       {.width = 3, .bitCount = 4, .palette = {0x102030, 0x405060}, .rows = {{0x10, 0x00}}},
       {0x60, 0x50, 0x40, 255, 0x30, 0x20, 0x10, 255, 0x30, 0x20, 0x10, 255}},
      {"rgb555", {.width = 2, .bitCount = 16, .rows = {{0x00, 0x7C, 0x1F, 0x00}}}, {0, 0, 255, 255, 255, 0, 0, 255}},
      {"rgb24_top_down",
       {.width = 3,
        .height = -2,
        .bitCount = 24,
        .rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}}},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}},
      {"bgra32_alpha",
       {.width = 2, .bitCount = 32, .rows = {{50, 100, 200, 128, 1, 2, 3, 0}}},
       {25, 50, 100, 128, 0, 0, 0, 0}},
      // An alpha byte that is zero everywhere is unused, not transparency.
      {"bgrx32_zero_alpha",
       {.width = 2, .bitCount = 32, .rows = {{50, 100, 200, 0, 1, 2, 3, 0}}},
       {50, 100, 200, 255, 1, 2, 3, 255}},
      // Bottom row: a run of three 1s and one 2; top row absolute 0 1 2, then
      // a run of one 3.
      {"rle8",
       {.width = 4,
        .height = 2,
        .bitCount = 8,
        .compression = 1,
        .palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
        .rle = {3, 1, 1, 2, 0, 0, 0, 3, 0, 1, 2, 0, 1, 3, 0, 1}},
       {0, 0, 0,   255, 0, 0, 255, 255, 0, 255, 0,   255, 255, 0,   0, 255,
        0, 0, 255, 255, 0, 0, 255, 255, 0, 0,   255, 255, 0,   255, 0, 255}},
      // A run of three pixels alternating the nibbles 1 and 2.
      {"rle4",
       {.width = 3, .bitCount = 4, .compression = 2, .palette = {0x000000, 0xFF0000, 0x0000FF}, .rle = {3, 0x12, 0, 1}},
       {0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255}},
  };
  for (const BmpCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ProbeImageFileSize(Put("image.bmp", test::BmpBytes(c.spec))));
    // The sign of the height only tells the row order, so the loaded image has its absolute value.
    ExpectImage(Put("image.bmp", test::BmpBytes(c.spec)), c.spec.width, std::abs(c.spec.height), c.expected);
  }
}

TEST_F(LoadImageFileTest, OtherFfmpegImageFormat) {
  // The string is built from a C literal and would stop at a zero byte, so the pixel values must
  // avoid 0.
  const std::string ppm = "P6\n2 1\n255\n\xc8\x64\x32\x01\x02\x03";
  EXPECT_FALSE(ProbeImageFileSize(Put("image.ppm", Bytes(ppm.begin(), ppm.end()))));  // known only from decoding
  ExpectImage(Put("image.ppm", Bytes(ppm.begin(), ppm.end())), 2, 1, {50, 100, 200, 255, 3, 2, 1, 255});
}

TEST_F(LoadImageFileTest, FormatComesFromTheBytesNotTheName) {
  test::WritePng(dir_ / "really-a-png.jpg", {.colourType = PNG_COLOR_TYPE_RGB, .rows = {1, 2, 3}});
  ExpectImage(test::U16(dir_ / "really-a-png.jpg"), 1, 1, {3, 2, 1, 255});
  ExpectImage(Put("really-a-bmp.png", test::BmpBytes({.bitCount = 24, .rows = {{7, 8, 9}}})), 1, 1, {7, 8, 9, 255});
  test::WriteTiff(dir_ / "really-a-tiff.bmp", {{.samples = {4, 5, 6}}});
  ExpectImage(test::U16(dir_ / "really-a-tiff.bmp"), 1, 1, {6, 5, 4, 255});
  // A gradient whose pixel bytes pass for MPEG-TS packets is still a BMP.
  const Bytes row = Gradient(64, 1, 3);
  Bytes expected;
  for (int y = 0; y < 48; ++y) {
    for (size_t i = 0; i < row.size(); i += 3) expected.insert(expected.end(), {row[i], row[i + 1], row[i + 2], 255});
  }
  ExpectImage(Put("gradient.bmp",
                  test::BmpBytes({.width = 64, .height = 48, .bitCount = 24, .rows = std::vector<Bytes>(48, row)})),
              64, 48, expected);
}

TEST_F(LoadImageFileTest, NonAsciiPath) {
  // The name is spelled as UTF-8 bytes. One character is in Latin-1 and the other is not, so a
  // path squeezed through that 8-bit encoding would not find the file.
  test::WritePng(dir_ / "bild-\xc3\xa4-\xe6\x97\xa5.png", {.colourType = PNG_COLOR_TYPE_GRAY, .rows = {9}});
  ExpectImage(test::U16(dir_ / "bild-\xc3\xa4-\xe6\x97\xa5.png"), 1, 1, {9, 9, 9, 255});
}

// Takes its argument by value, so the caller's bytes stay whole for the cases that follow.
Bytes Truncated(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

TEST_F(LoadImageFileTest, UnreadableFilesFailQuietlyWithNullPixels) {
  test::WritePng(dir_ / "ok.png",
                 {.width = 64, .height = 64, .colourType = PNG_COLOR_TYPE_RGB, .rows = Gradient(64, 64, 3)});
  test::JpegSpec jpeg{.width = 64, .height = 64, .components = 3, .samples = Gradient(64, 64, 3)};
  test::WriteJpeg(dir_ / "ok.jpg", jpeg);
  test::WriteTiff(dir_ / "ok.tif",
                  {{.width = 64, .height = 64, .compression = COMPRESSION_LZW, .samples = Gradient(64, 64, 3)}});
  std::vector<Bytes> bmpRows(64, Gradient(64, 1, 3));
  const Bytes bmp = test::BmpBytes({.width = 64, .height = 64, .bitCount = 24, .rows = bmpRows});
  const Bytes png = test::ReadFileBytes(dir_ / "ok.png");
  const Bytes jpg = test::ReadFileBytes(dir_ / "ok.jpg");

  struct Bad {
    const char* name;
    Bytes bytes;
  };
  // The claimed sizes go past 2^28 = 268435456 pixels in different ways: 20000 squared is 400
  // million and still fits a signed 32-bit number, while 65535 squared is about 4.29 billion and
  // does not, so the product has to be formed in a wider type.
  const Bad cases[] = {
      {"empty", {}},
      {"text", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'}},
      {"png_signature_only", Bytes(png.begin(), png.begin() + 8)},
      {"truncated_png", Truncated(png)},
      {"truncated_jpeg", Truncated(jpg)},
      {"truncated_tiff", Truncated(test::ReadFileBytes(dir_ / "ok.tif"))},
      {"truncated_bmp", Truncated(bmp)},
      {"png_bad_crc",
       [&] {
         // The CRC of the header chunk follows the 8-byte signature, 4 bytes of length, 4 of type
         // and 13 of data, so it fills bytes 29 to 32. Flipping byte 30 spoils the checksum and
         // leaves the header fields intact.
         Bytes b = png;
         b[30] ^= 0xFF;
         return b;
       }()},
      // A video FFmpeg reads well is still not an image file.
      {"y4m_video",
       [] {
         const std::string y4m = "YUV4MPEG2 W2 H2 F25:1 C420jpeg\nFRAME\n\x10\x20\x30\x40\x80\x80";
         return Bytes(y4m.begin(), y4m.end());
       }()},
      // Larger than the 2^28-pixel limit: refused before any allocation.
      {"png_too_large", test::WithPngSize(png, 20000, 20000)},
      {"jpeg_too_large", test::WithJpegSize(jpg, 65535, 65535)},
      {"bmp_too_large", test::WithBmpSize(bmp, 30000, 30000)},
      {"tiff_too_large", test::TinyTiffClaiming(30000, 30000)},
  };
  // Only the loads run while the output is captured, so that a failing
  // expectation is reported as itself.
  std::vector<std::u16string> paths;
  // Paths keep the order of the cases, and the two extra ones come after them; the checks below
  // rely on this when they use one index for paths, results, forecast and cases.
  for (const Bad& c : cases) paths.push_back(Put(std::string(c.name) + ".img", c.bytes));
  paths.push_back(test::U16(dir_ / "missing.png"));
  paths.push_back(test::U16(dir_.path()));
  std::vector<std::pair<Status, bool>> results;  // the load, pixels left
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const std::u16string& path : paths) {
    // The buffer starts out holding pixels, so finding none afterwards proves that a failed load
    // empties it.
    ArgbBuffer image = ArgbBuffer::Allocate(2, 2);
    Status loaded = LoadImageFile(path, image);
    results.emplace_back(std::move(loaded), image.pixels != nullptr);
  }
  std::vector<bool> forecast;
  // Still inside the capture, so probing a bad file must be as silent as loading it.
  for (const std::u16string& path : paths) forecast.push_back(ProbeImageFileSize(path).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (size_t i = 0; i < paths.size(); ++i) {
    // The last two paths have no entry in cases, so the index is checked before it is used.
    SCOPED_TRACE(i < std::size(cases) ? cases[i].name : "missing path or folder");
    // Never "out of memory" for a file that is not an image, and the file is named.
    EXPECT_EQ(results[i].first.code(), ErrorCode::kInputUnreadable);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the message begins with the path in UTF-8, a colon and a space.
    EXPECT_EQ(results[i].first.message().rfind(platform::Utf16ToUtf8(paths[i]) + ": ", 0), 0u)
        << results[i].first.message();
    EXPECT_FALSE(results[i].second);
    // A cut-off file may still show its size; no other bad file does.
    if (i >= std::size(cases) || std::string(cases[i].name).rfind("truncated", 0) != 0) {
      EXPECT_FALSE(forecast[i]);
    }
  }

  // The hand-made TIFF is sound at a size that fits.
  ExpectImage(Put("tiny.tif", test::TinyTiffClaiming(1, 1)), 1, 1, {0x80, 0x80, 0x80, 255});
}

// A lowered limit refuses every format at one pixel above it and keeps the
// picture that fits exactly.
TEST_F(LoadImageFileTest, LoweredPixelLimitHoldsForEveryFormat) {
  // The PNG, JPEG and TIFF writers work on files, so these makers write one and read it back; the
  // BMP is built in memory.
  const auto png = [&](int w, int h) {
    test::WritePng(dir_ / "p.png",
                   {.width = w, .height = h, .colourType = PNG_COLOR_TYPE_RGB, .rows = Gradient(w, h, 3)});
    return test::ReadFileBytes(dir_ / "p.png");
  };
  const auto jpeg = [&](int w, int h) {
    test::WriteJpeg(dir_ / "j.jpg", {.width = w, .height = h, .components = 3, .samples = Gradient(w, h, 3)});
    return test::ReadFileBytes(dir_ / "j.jpg");
  };
  const auto tiff = [&](int w, int h) {
    test::WriteTiff(dir_ / "t.tif", {{.width = w, .height = h, .samples = Gradient(w, h, 3)}});
    return test::ReadFileBytes(dir_ / "t.tif");
  };
  const auto bmp = [](int w, int h) {
    return test::BmpBytes({.width = w, .height = h, .bitCount = 24, .rows = std::vector<Bytes>(h, Bytes(w * 3, 0x80))});
  };
  const std::pair<const char*, std::function<Bytes(int, int)>> formats[] = {
      {"png", png}, {"jpeg", jpeg}, {"tiff", tiff}, {"bmp", bmp}};
  // The limit outlives this test unless it is put back. The loop below uses EXPECT and not ASSERT,
  // so a failure inside it cannot skip the line that restores the limit.
  platform::SetImageDecoderPixelLimit(64 * 48);
  for (const auto& [name, make] : formats) {
    SCOPED_TRACE(name);
    ArgbBuffer image;
    EXPECT_TRUE(LoadImageFile(Put("fits.img", make(64, 48)), image).ok());
    EXPECT_EQ(image.width * image.height, 64 * 48);
    EXPECT_EQ(ProbeImageFileSize(test::U16(dir_ / "fits.img")), (platform::ImageExtent{64, 48}));
    // One more column makes 65 * 48 = 3120 pixels against a limit of 3072. The same buffer still
    // holds the picture that fitted, which must be gone after the refusal.
    EXPECT_FALSE(LoadImageFile(Put("over.img", make(65, 48)), image).ok());
    EXPECT_FALSE(ProbeImageFileSize(test::U16(dir_ / "over.img")));
    EXPECT_FALSE(image.pixels);
  }
  platform::SetImageDecoderPixelLimit(kMaxPixelCount);
  ArgbBuffer image;
  // The size refused in the loop loads once the limit is back, so it was the limit and not the
  // file that caused the refusal.
  EXPECT_TRUE(LoadImageFile(Put("over.img", bmp(65, 48)), image).ok());
}

TEST_F(LoadImageFileTest, ReusedBufferHoldsOnlyTheLatestImage) {
  // The larger picture goes first, so a width, stride or row left over from it would show in the 3
  // by 1 picture loaded into the same buffer.
  test::WriteJpeg(dir_ / "big.jpg", {.width = 32, .height = 16, .components = 1, .samples = Bytes(32 * 16, 10)});
  test::WritePng(dir_ / "small.png",
                 {.width = 3, .colourType = PNG_COLOR_TYPE_RGB, .rows = {1, 2, 3, 4, 5, 6, 7, 8, 9}});
  ArgbBuffer image;
  ASSERT_TRUE(LoadImageFile(test::U16(dir_ / "big.jpg"), image).ok());
  EXPECT_EQ(image.width, 32);
  ASSERT_TRUE(LoadImageFile(test::U16(dir_ / "small.png"), image).ok());
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(image.stride, 12);
  EXPECT_EQ(PixelBytes(image), OpaqueBgra({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // A missing file must clear the buffer as well, and not leave the previous picture to be taken
  // for the new one.
  EXPECT_FALSE(LoadImageFile(test::U16(dir_ / "gone.png"), image).ok());
  EXPECT_EQ(image.pixels, nullptr);
}

}  // namespace
}  // namespace gifapi
