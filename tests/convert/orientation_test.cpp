// Turning stored pictures upright: the eight Exif orientations, display
// matrices, and the turned pixels.
#include "platform/orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace gifapi {
namespace {

// Reorients a picture whose rows touch (the view's stride, counted in pixels, equals its width)
// and returns the result as one flat list, so a case can be written as plain numbers. The turned
// width comes back through `outWidth`, since the list alone can't tell 3 x 2 from 2 x 3.
std::vector<uint32_t> Turned(const std::vector<uint32_t>& pixels, int32_t w, int32_t h, Orientation o,
                             int32_t& outWidth) {
  const ArgbBuffer b = Reorient(ArgbView{pixels.data(), w, w, h}, o);
  outWidth = b.width;
  // The buffer's stride counts bytes, four to a pixel. The flat copy below reads width * height
  // pixels in a run, which holds the picture only if no padding follows a row.
  EXPECT_EQ(b.stride, b.width * 4);
  return std::vector<uint32_t>(b.pixels.get(), b.pixels.get() + static_cast<size_t>(b.width) * b.height);
}

// Stored 3 x 2:   1 2 3
//                 4 5 6
TEST(Orientation, ExifValuesTurnTheStoredPicture) {
  const std::vector<uint32_t> stored = {1, 2, 3, 4, 5, 6};
  // Values 5 to 8 swap the sides, so 3 x 2 becomes 2 wide. For 6, each shown row is a stored
  // column read upwards: 4 1, then 5 2, then 6 3. The values 0 and 9 lie outside 1 to 8 and leave
  // the picture as stored.
  const struct {
    int exif;
    int32_t width;
    std::vector<uint32_t> shown;
  } kCases[] = {
      {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}}, {4, 3, {4, 5, 6, 1, 2, 3}},
      {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}}, {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}},
      {0, 3, {1, 2, 3, 4, 5, 6}}, {9, 3, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : kCases) {
    int32_t width = 0;
    EXPECT_EQ(Turned(stored, 3, 2, Orientation::FromExif(c.exif), width), c.shown) << c.exif;
    EXPECT_EQ(width, c.width) << c.exif;
  }
}

TEST(Orientation, StrideIsHonoured) {
  // Two rows of 2 pixels, 3 pixels apart.
  const std::vector<uint32_t> stored = {1, 2, 99, 3, 4, 99};
  // The stored rows are 1 2 and 3 4, which a clockwise quarter turn makes 3 1 and 4 2. A 99 in the
  // result would mean that rows were stepped by width instead of stride.
  const ArgbBuffer b = Reorient(ArgbView{stored.data(), 3, 2, 2}, Orientation::FromExif(6));
  EXPECT_EQ(std::vector<uint32_t>(b.pixels.get(), b.pixels.get() + 4), (std::vector<uint32_t>{3, 1, 4, 2}));
}

// Reorient and strips placed by PlaceStoredRows, of any height, give the
// plain form's pixels for every orientation, with padded stored rows.
TEST(Orientation, StripsGiveThePlainFormsPixels) {
  const struct { int32_t w, h; } kSizes[] = {{37, 41}, {1, 20}, {20, 1}, {16, 33}, {5, 16}};
  for (const auto& size : kSizes) {
    const int32_t stride = size.w + 3;
    std::vector<uint32_t> stored(static_cast<size_t>(stride) * size.h);
    // The multiplier is odd, so different indices give different 32-bit values. A pixel put in the
    // wrong place, or one taken from the padding, can't pass for the right one.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint32_t>(i * 2654435761u);
    const ArgbView picture{stored.data(), stride, size.w, size.h};
    for (int exif = 1; exif <= 8; ++exif) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " exif " + std::to_string(exif));
      const Orientation o = Orientation::FromExif(exif);
      const ArgbBuffer plain = ReorientPlain(picture, o);
      const auto pixels = [](const ArgbBuffer& b) {
        return std::vector<uint32_t>(b.pixels.get(), b.pixels.get() + static_cast<size_t>(b.width) * b.height);
      };
      const ArgbBuffer whole = Reorient(picture, o);
      ASSERT_EQ(std::make_pair(whole.width, whole.height), std::make_pair(plain.width, plain.height));
      EXPECT_EQ(pixels(whole), pixels(plain));
      for (const int32_t strip : {1, 5, 16}) {
        ArgbBuffer placed = ArgbBuffer::Allocate(plain.width, plain.height);
        // Strips are cut from the stored rows, and `y` is the first stored row of the strip, not a
        // row of the turned picture. The last strip may be shorter: 33 rows in strips of 16 come
        // as 16, 16 and 1.
        for (int32_t y = 0; y < size.h; y += strip) {
          const int32_t count = std::min(strip, size.h - y);
          PlaceStoredRows(ArgbView{picture.Row(y), stride, size.w, count}, y, o, placed);
        }
        EXPECT_EQ(pixels(placed), pixels(plain)) << "strips of " << strip;
      }
    }
  }
}

TEST(Orientation, DisplayMatricesOfQuarterTurnsAndMirrors) {
  // 1.0 in the matrix's 16.16 fixed point; 46341 below is therefore about 0.7071, the sine and
  // cosine of 45 degrees.
  constexpr int32_t k1 = 65536;
  const struct {
    int32_t m0, m1, m3, m4;
    Orientation expected;
  } kCases[] = {
      {k1, 0, 0, k1, {}},
      {0, k1, -k1, 0, Orientation::FromExif(6)},  // a phone's portrait clip: shown a quarter turn clockwise
      {0, -k1, k1, 0, Orientation::FromExif(8)},
      {-k1, 0, 0, -k1, Orientation::FromExif(3)},
      {-k1, 0, 0, k1, Orientation::FromExif(2)},
      {k1, 0, 0, -k1, Orientation::FromExif(4)},
      {0, k1, k1, 0, Orientation::FromExif(5)},
      {0, -k1, -k1, 0, Orientation::FromExif(7)},
      {46341, 46341, -46341, 46341, {}},  // 45 degrees: left as stored
      {2 * k1, 0, 0, k1, {}},             // a scale
      {0, 0, 0, 0, {}},
  };
  for (const auto& c : kCases) {
    // The four varied entries are the upper left 2 x 2 part of a matrix stored row by row. The
    // offsets stay zero, and the last entry is 1.0 in 2.30 fixed point.
    const int32_t m[9] = {c.m0, c.m1, 0, c.m3, c.m4, 0, 0, 0, 1 << 30};
    EXPECT_EQ(Orientation::FromDisplayMatrix(m), c.expected) << c.m0 << " " << c.m1 << " " << c.m3 << " " << c.m4;
  }
  EXPECT_EQ(Orientation::FromClockwiseDegrees(90), Orientation::FromExif(6));
  EXPECT_EQ(Orientation::FromClockwiseDegrees(270), Orientation::FromExif(8));
  // Degrees wrap around, so -90 is the same turn as 270, while an angle that is no quarter turn
  // gives the default orientation.
  EXPECT_EQ(Orientation::FromClockwiseDegrees(-90), Orientation::FromExif(8));
  EXPECT_EQ(Orientation::FromClockwiseDegrees(45), Orientation{});
}

}  // namespace
}  // namespace gifapi
