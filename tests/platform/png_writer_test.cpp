/*
 * Writes 32-bit pixel buffers with WritePngRgb and reads the files back through libpng, so the
 * writer is checked against an independent decoder. Decode supplies the size, the stored format
 * and the RGB bytes that the tests compare with their source words. The remaining cases cover a
 * target that already holds data, and arguments or paths that must give an error status.
 */
#include "platform/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/test_paths.h"

namespace gifapi::platform {
namespace {

using test::TempDir;
using test::U16;

struct Decoded {
  bool ok = false;
  uint32_t width = 0, height = 0;
  uint32_t format = 0;  // the file's own format, as libpng's simplified API names it
  std::vector<uint8_t> rgb;
};

// Returns with ok still false if libpng can't open or parse the file, so callers test ok before
// they look at the other fields.
Decoded Decode(const std::filesystem::path& path) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return d;
  d.width = image.width;
  d.height = image.height;
  d.format = image.format;
  // The file's own format is saved above, because this line replaces it with the layout libpng is
  // to convert to. Without that copy, a file written with alpha would look like plain RGB.
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  d.ok = png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr) != 0;
  return d;
}

TEST(PngWriter, WritesOpaqueRgbFromPaddedRowsOfAnySize) {
  TempDir dir;
  std::mt19937 rng(3);
  struct Size {
    int32_t width, height, padPixels;
  };
  for (const Size s : {Size{1, 1, 0}, Size{3, 7, 5}, Size{540, 303, 0}, Size{61, 2, 3}}) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    // The stride counts padding: width 3 with 5 extra pixels gives 8 words, or 32 bytes. The
    // padding holds random values too, so treating it as image data would shift later rows and
    // fail the comparison.
    const int32_t strideWords = s.width + s.padPixels;
    std::vector<uint32_t> pixels(static_cast<size_t>(strideWords) * s.height);
    for (auto& p : pixels) p = rng();  // the fourth byte varies too, and must not matter
    const auto path = dir / "frame.png";
    ASSERT_TRUE(WritePngRgb(U16(path), pixels.data(), strideWords * 4, s.width, s.height).ok());
    const Decoded d = Decode(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.format, static_cast<uint32_t>(PNG_FORMAT_RGB));
    ASSERT_EQ(d.width, static_cast<uint32_t>(s.width));
    ASSERT_EQ(d.height, static_cast<uint32_t>(s.height));
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x) {
        // Source rows are strideWords apart while decoded rows are packed at 3 bytes a pixel,
        // hence the two different indexes.
        const uint32_t p = pixels[static_cast<size_t>(y) * strideWords + x];
        const uint8_t* rgb = &d.rgb[(static_cast<size_t>(y) * s.width + x) * 3];
        ASSERT_EQ(rgb[0], (p >> 16) & 0xFF);
        ASSERT_EQ(rgb[1], (p >> 8) & 0xFF);
        ASSERT_EQ(rgb[2], p & 0xFF);
      }
  }
}

TEST(PngWriter, ReplacesWhatTheFileHeld) {
  TempDir dir;
  const auto path = dir / "staged.tmp";
  std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'x');
  const std::vector<uint32_t> pixels(16 * 16, 0xFF336699u);
  ASSERT_TRUE(WritePngRgb(U16(path), pixels.data(), 64, 16, 16).ok());
  // The old content was 1 MiB, so a size under 1000 bytes shows that the file was truncated and
  // not just overwritten at its start.
  EXPECT_LT(std::filesystem::file_size(path), 1000u);
  const Decoded d = Decode(path);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.rgb[0], 0x33);
  EXPECT_EQ(d.rgb[1], 0x66);
  EXPECT_EQ(d.rgb[2], 0x99);
}

TEST(PngWriter, RefusesWhatItCannotWrite) {
  TempDir dir;
  const std::vector<uint32_t> pixels(8 * 8, 0);
  const Status missing = WritePngRgb(U16(dir / "missing" / "f.png"), pixels.data(), 32, 8, 8);
  EXPECT_EQ(missing.code(), ErrorCode::kCannotWrite);
  EXPECT_EQ(missing.systemError(), ENOENT);
  EXPECT_NE(missing.message().find("f.png: "), std::string::npos) << missing.message();
  // Eight pixels of 4 bytes need 32 bytes a row, and 28 is one pixel short.
  EXPECT_FALSE(WritePngRgb(U16(dir / "f.png"), pixels.data(), 28, 8, 8).ok());   // stride below a row
  EXPECT_FALSE(WritePngRgb(U16(dir / "f.png"), pixels.data(), -32, 8, 8).ok());  // bottom-up rows
  EXPECT_FALSE(WritePngRgb(U16(dir / "f.png"), pixels.data(), 32, 0, 8).ok());
  EXPECT_FALSE(WritePngRgb(U16(dir / "f.png"), nullptr, 32, 8, 8).ok());
}

}  // namespace
}  // namespace gifapi::platform
