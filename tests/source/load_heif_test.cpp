// HEIF stills through LoadImageFile: colour, alpha and deep samples as
// straight B, G, R, A premultiplied; the file's rotation and mirror applied
// once (its Exif tag not again); damaged and oversized files refused by name.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/exif_block.h"
#include "common/heif_writer.h"
#include "common/test_paths.h"
#include "platform/image_decoder.h"
#include "platform/platform_services.h"
#include "platform/utf.h"
#include "source/load_image_file.h"
#include "still_image_fixtures.h"

// The fixtures are written with designated initializers that leave the
// other members at their defaults, which GCC 12 warns about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace gifapi {
namespace {

using test::Bytes;

// A gradient in every channel, alpha running through its whole range when
// the picture has it.
test::HeifPicture Gradient(int width, int height, int bits, bool alpha) {
  test::HeifPicture p{.width = width, .height = height, .bits = bits, .alpha = alpha};
  const int max = (1 << bits) - 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c)
        p.rgba.push_back(static_cast<uint16_t>((x * 37 + y * 11 + c * 71) * (max + 1) / 256 % (max + 1)));
      p.rgba.push_back(static_cast<uint16_t>(alpha ? (x * 29 + y * 7) % (max + 1) : max));
    }
  }
  return p;
}

// round(v * 255 / max), then premultiplied, as B, G, R, A.
Bytes Expected(const test::HeifPicture& p) {
  const int max = (1 << p.bits) - 1;
  const auto eight = [max](int v) { return (v * 255 + max / 2) / max; };
  Bytes out;
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    const int a = eight(p.rgba[i + 3]);
    for (const int c : {2, 1, 0}) out.push_back(static_cast<uint8_t>((eight(p.rgba[i + c]) * a + 127) / 255));
    out.push_back(static_cast<uint8_t>(a));
  }
  return out;
}

class LoadHeifTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::StartServices(); }
  void SetUp() override {
    std::string why;
    if (test::EncodeHeif(Gradient(2, 2, 8, false), why).empty())
      GTEST_SKIP() << "libheif cannot encode HEVC here (" << why << "): install libheif1 with its x265 encoder";
  }
  std::u16string Put(const std::string& name, const test::HeifPicture& picture) {
    std::string why;
    const Bytes bytes = test::EncodeHeif(picture, why);
    EXPECT_FALSE(bytes.empty()) << why;
    return PutBytes(name, bytes);
  }
  std::u16string PutBytes(const std::string& name, const Bytes& bytes) {
    test::WriteFileBytes(dir_ / name, bytes);
    return test::U16(dir_ / name);
  }
  test::TempDir dir_;
};

TEST_F(LoadHeifTest, ColourAlphaAndDeepSamples) {
  const struct {
    const char* name;
    int bits;
    bool alpha;
  } kCases[] = {{"photo", 8, false}, {"alpha", 8, true}, {"ten_bit", 10, false}, {"twelve_bit_alpha", 12, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const test::HeifPicture picture = Gradient(37, 21, c.bits, c.alpha);
    // The name says nothing: the bytes pick the decoder.
    ArgbBuffer image;
    ASSERT_TRUE(LoadImageFile(Put(std::string(c.name) + ".png", picture), image).ok());
    EXPECT_EQ(image.width, 37);
    EXPECT_EQ(image.height, 21);
    EXPECT_EQ(image.stride, 37 * 4);
    const auto* p = reinterpret_cast<const uint8_t*>(image.pixels.get());
    EXPECT_EQ(Bytes(p, p + 37 * 21 * 4), Expected(picture));
  }
}

// The quadrants picture under every orientation, each file also carrying an
// Exif block that claims a quarter turn, as phones write one repeating the
// file's own rotation: it is not applied a second time.
TEST_F(LoadHeifTest, RotationAndMirrorAppliedOnce) {
  const int w = test::kQuadrantsWidth, h = test::kQuadrantsHeight;
  test::HeifPicture picture{.width = w, .height = h, .exif = test::ExifWithOrientation(6)};
  for (const uint8_t v : test::QuadrantsGrey()) picture.rgba.insert(picture.rgba.end(), {v, v, v, 255});
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    picture.orientation = orientation;
    ArgbBuffer image;
    ASSERT_TRUE(LoadImageFile(Put("turned" + std::to_string(orientation) + ".heic", picture), image).ok());
    const bool turned = orientation >= 5;
    ASSERT_EQ(image.width, turned ? h : w);
    ASSERT_EQ(image.height, turned ? w : h);
    EXPECT_EQ(test::QuadrantsOf(image), test::ShownQuadrants(orientation));
  }
}

TEST_F(LoadHeifTest, DamagedOrOversizedFilesAreRefusedByName) {
  std::string why;
  const Bytes whole = test::EncodeHeif(Gradient(64, 48, 8, true), why);
  ASSERT_FALSE(whole.empty()) << why;
  struct Bad {
    const char* name;
    Bytes bytes;
  };
  const Bad cases[] = {
      {"truncated", Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2))},
      {"boxes_only", Bytes(whole.begin(), whole.begin() + 40)},
      // Every stored size (the picture's and its tiles') above the 2^28-pixel
      // limit: refused before decoding.
      {"too_large",
       [&] {
         Bytes b = whole;
         const std::string ispe = "ispe";
         for (auto box = b.begin(); (box = std::search(box, b.end(), ispe.begin(), ispe.end())) != b.end(); ++box) {
           // After the box's version and flags: width, then height, big-endian.
           for (int i = 8; i < 16; i += 4) box[i] = 0, box[i + 1] = 0, box[i + 2] = 0x4E, box[i + 3] = 0x20;  // 20000
         }
         return b;
       }()},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = PutBytes(std::string(c.name) + ".heic", c.bytes);
    ArgbBuffer image = ArgbBuffer::Allocate(2, 2);
    testing::internal::CaptureStderr();
    const Status status = LoadImageFile(path, image);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status.code(), ErrorCode::kInputUnreadable);
    EXPECT_EQ(status.message().rfind(platform::Utf16ToUtf8(path) + ": ", 0), 0u) << status.message();
    EXPECT_FALSE(image.pixels);
  }

  // A lowered limit refuses one pixel above it, before decoding, and keeps
  // what fits exactly; a turn that swaps the sides counts the same.
  test::HeifPicture turned = Gradient(65, 48, 8, false);
  turned.orientation = 6;
  platform::SetImageDecoderPixelLimit(64 * 48);
  ArgbBuffer image;
  EXPECT_TRUE(LoadImageFile(PutBytes("fits.heic", whole), image).ok());
  EXPECT_FALSE(LoadImageFile(Put("over.heic", Gradient(65, 48, 8, false)), image).ok());
  EXPECT_FALSE(LoadImageFile(Put("over-turned.heic", turned), image).ok());
  EXPECT_FALSE(image.pixels);
  platform::SetImageDecoderPixelLimit(kMaxPixelCount);
  EXPECT_TRUE(LoadImageFile(Put("over-turned.heic", turned), image).ok());
  EXPECT_EQ(image.width, 48);
}

}  // namespace
}  // namespace gifapi
