// Still images through GDI+ and staged frames through its PNG encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/exif_block.h"
#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "media.h"
#include "platform/image_decoder.h"
#include "platform/orientation.h"
#include "platform/png_writer.h"

namespace gifapi::platform {
namespace {

using test::Media;
using test::TempDir;
namespace fs = std::filesystem;

// Blue sits in the lowest byte and alpha in the highest, which is B, G, R, A in little-endian
// memory. `Bgra(3, 2, 1, 255)` gives 0xFF010203.
uint32_t Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return b | (uint32_t{g} << 8) | (uint32_t{r} << 16) | (uint32_t{a} << 24);
}

TEST(WinImaging, PngWithAlphaArrivesPremultiplied) {
  TempDir dir;
  // R, G, B, A per pixel: half-transparent, fully transparent, opaque.
  const std::vector<uint8_t> rgba = {200, 100, 50, 128, 9, 8, 7, 0, 1, 2, 3, 255};
  ASSERT_TRUE(test::WritePng(dir / "alpha.png", 3, 1, rgba));
  ArgbBuffer image;
  ASSERT_TRUE(DecodeImageFile((dir / "alpha.png").u16string(), image).ok());
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 1);
  // The stride counts bytes: 3 pixels of 4 bytes, without padding.
  EXPECT_EQ(image.stride, 12);
  const uint32_t p = image.pixels[0];
  // c * 128 / 255: 100.4, 50.2, 25.1; GDI+ may round either way.
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 100, 1);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 50, 1);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 25, 1);
  EXPECT_EQ(p >> 24, 128u);
  // Premultiplying by alpha 0 wipes out the stored colours 9, 8, 7, so the whole pixel is zero.
  // The opaque pixel after it keeps its colours exactly.
  EXPECT_EQ(image.pixels[1], 0u);
  EXPECT_EQ(image.pixels[2], Bgra(3, 2, 1, 255));
}

TEST(WinImaging, JpegAndBmpLoadOpaqueAndPacked) {
  ArgbBuffer reference, image;
  ASSERT_TRUE(DecodeImageFile(Media("photo.png").u16string(), reference).ok());
  for (const char* name : {"photo.bmp", "photo.jpg"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(DecodeImageFile(Media(name).u16string(), image).ok());
    ASSERT_EQ(image.width, reference.width);
    ASSERT_EQ(image.height, reference.height);
    // With packed rows, the single index below can run through the whole picture.
    EXPECT_EQ(image.stride, image.width * 4);
    const size_t count = static_cast<size_t>(image.width) * image.height;
    // Counting gives one failure per picture instead of one per pixel. `same` is checked for the
    // BMP alone, as JPEG compression changes pixels.
    size_t opaque = 0, same = 0;
    for (size_t i = 0; i < count; ++i) {
      opaque += (image.pixels[i] >> 24) == 255;
      same += image.pixels[i] == reference.pixels[i];
    }
    EXPECT_EQ(opaque, count);
    // BMP is lossless: the very pixels of the PNG of the same picture.
    if (std::string(name) == "photo.bmp") {
      EXPECT_EQ(same, count);
    }
  }
}

TEST(WinImaging, ResolutionDoesNotScaleTheRedraw) {
  // The same picture stored at 72 dpi: drawn at a point, GDI+ would enlarge
  // it by 96/72 into the 96-dpi conversion bitmap.
  ArgbBuffer reference, image;
  ASSERT_TRUE(DecodeImageFile(Media("photo.png").u16string(), reference).ok());
  ASSERT_TRUE(DecodeImageFile(Media("photo_72dpi.png").u16string(), image).ok());
  ASSERT_EQ(image.width, reference.width);
  ASSERT_EQ(image.height, reference.height);
  const size_t count = static_cast<size_t>(image.width) * image.height;
  // Equal sizes alone would not reveal an enlarged drawing cropped to the bitmap, so the pixels
  // are compared too. The size checks above keep `count` within both buffers.
  EXPECT_TRUE(std::equal(image.pixels.get(), image.pixels.get() + count, reference.pixels.get()));
}

// A camera's Orientation tag: the photo loads turned as a viewer shows it,
// the very pixels of the stored picture moved.
TEST(WinImaging, ExifOrientationTurnsTheJpeg) {
  TempDir dir;
  ArgbBuffer stored;
  ASSERT_TRUE(DecodeImageFile(Media("photo.jpg").u16string(), stored).ok());
  const std::vector<uint8_t> jpeg = test::ReadFileBytes(Media("photo.jpg"));
  ASSERT_FALSE(jpeg.empty());
  for (int value = 1; value <= 8; ++value) {
    SCOPED_TRACE(value);
    // Each pass tags the same JPEG bytes, so the decoded pixels can be compared exactly. The flag
    // alternates with the value, which covers both of its settings.
    const std::vector<uint8_t> tagged = test::WithApp1(jpeg, test::ExifWithOrientation(value, value % 2 == 0));
    const fs::path path = dir / ("oriented" + std::to_string(value) + ".jpg");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is decoded.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(tagged.data()), static_cast<std::streamsize>(tagged.size()));
    ArgbBuffer image;
    ASSERT_TRUE(DecodeImageFile(path.u16string(), image).ok());
    // The expected picture comes from the library's own `Reorient`. This test therefore shows that
    // the decoder applies the tag, not that the turning itself is right. Values 5 to 8 swap width
    // and height.
    const ArgbBuffer expected = Reorient(ViewOf(stored), Orientation::FromExif(value));
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    const size_t count = static_cast<size_t>(image.width) * image.height;
    EXPECT_TRUE(std::equal(image.pixels.get(), image.pixels.get() + count, expected.pixels.get()));
  }
}

// The same for a TIFF's Orientation tag, in either byte order, its directory
// after the pixels.
TEST(WinImaging, OrientationTagTurnsTheTiff) {
  TempDir dir;
  // Unequal sides make a swap of width and height visible in the sizes.
  const int w = 5, h = 3;
  std::vector<uint8_t> rgb;
  std::vector<uint32_t> shown;  // as stored, opaque B, G, R, A
  for (int i = 0; i < w * h; ++i) {
    // Red climbs from 0 to 224 in steps of 16, so no two of the 15 pixels are alike and a
    // misplaced one shows.
    const uint8_t r = static_cast<uint8_t>(16 * i), g = static_cast<uint8_t>(255 - 16 * i),
                  b = static_cast<uint8_t>(i % 2 ? 200 : 40);
    rgb.insert(rgb.end(), {r, g, b});
    shown.push_back(Bgra(b, g, r, 255));
  }
  // Starts at 0, outside the tag's defined range of 1 to 8; the expected picture follows what
  // `FromExif` makes of it.
  for (int value = 0; value <= 8; ++value) {
    SCOPED_TRACE(value);
    const std::vector<uint8_t> tiff = test::TiffWithOrientation(w, h, rgb, value, value % 2 == 1);
    const fs::path path = dir / ("oriented" + std::to_string(value) + ".tif");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()), static_cast<std::streamsize>(tiff.size()));
    ArgbBuffer image;
    ASSERT_TRUE(DecodeImageFile(path.u16string(), image).ok());
    const ArgbBuffer expected = Reorient(ArgbView{shown.data(), w, w, h}, Orientation::FromExif(value));
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    for (int y = 0; y < image.height; ++y)
      EXPECT_TRUE(std::equal(image.Row(y), image.Row(y) + image.width, expected.Row(y))) << "row " << y;
  }
}

TEST(WinImaging, UnreadableFilesFailAndLeaveTheBufferEmpty) {
  TempDir dir;
  {
    // The block closes the stream, and so flushes the file, before the decoder opens it.
    std::ofstream junk(dir / "junk.png", std::ios::binary);
    junk << "not an image at all";
  }
  ArgbBuffer image;
  // A good picture is loaded first, so that a null buffer after the failure proves the old pixels
  // were dropped.
  ASSERT_TRUE(DecodeImageFile(Media("photo.png").u16string(), image).ok());
  for (const char* name : {"missing.png", "junk.png"}) {
    EXPECT_FALSE(DecodeImageFile((dir / name).u16string(), image).ok()) << name;
    EXPECT_EQ(image.pixels, nullptr) << name;
  }
  // GDI+ reads no HEIC: the reason says so instead of calling it damaged.
  {
    std::ofstream heic(dir / "photo.heic", std::ios::binary);
    // An `ftyp` box whose big-endian size, 0x18, is its full 24 bytes. The length is given because
    // the zeros would end a C string. The literal is split after `\x18` since the "f" of "ftyp"
    // would be read as another hexadecimal digit.
    heic << std::string(
        "\0\0\0\x18"
        "ftypheic\0\0\0\0mif1heic",
        24);
  }
  const Status heic = DecodeImageFile((dir / "photo.heic").u16string(), image);
  EXPECT_EQ(heic.code(), ErrorCode::kInputUnreadable);
  EXPECT_NE(heic.message().find("photo.heic: HEIC/HEIF images are not read on Windows"), std::string::npos)
      << heic.message();
  EXPECT_EQ(image.pixels, nullptr);
}

TEST(WinImaging, StagedPngReadsBackOpaqueWithItsColours) {
  TempDir dir;
  // 5 x 3 pixels at a stride of 7 pixels, fourth bytes of every kind.
  const int w = 5, h = 3, stridePixels = 7;
  // The two extra pixels in each row keep this filler, which would show up in the result if the
  // writer ignored the stride.
  std::vector<uint32_t> frame(static_cast<size_t>(stridePixels) * h, 0xDEADBEEF);
  // The colours stay within a byte, at most 200. The fourth byte wraps: at x = 4, y = 2 it is 360,
  // stored as 104.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      frame[static_cast<size_t>(y) * stridePixels + x] =
          Bgra(static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 100), static_cast<uint8_t>(x * y * 20),
               static_cast<uint8_t>((x + y) * 60));
  // The name does not end in ".png", so the read below has to recognise the format by content.
  const std::u16string path = (dir / "tmp0001.tmp").u16string();
  ASSERT_TRUE(WritePngRgb(path, frame.data(), stridePixels * 4, w, h).ok());
  ArgbBuffer back;
  ASSERT_TRUE(DecodeImageFile(path, back).ok());
  ASSERT_EQ(back.width, w);
  ASSERT_EQ(back.height, h);
  // The decoded rows are packed and the source rows are not: pixel (2, 1) is entry 7 in `back` and
  // entry 9 in `frame`. The fourth byte must come back as 255 with the colours unscaled, so it was
  // not used as alpha.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(back.pixels[static_cast<size_t>(y) * w + x],
                frame[static_cast<size_t>(y) * stridePixels + x] | 0xFF000000u)
          << x << "," << y;
  EXPECT_FALSE(WritePngRgb((dir / "missing" / "x.tmp").u16string(), frame.data(), stridePixels * 4, w, h).ok());
}

}  // namespace
}  // namespace gifapi::platform
