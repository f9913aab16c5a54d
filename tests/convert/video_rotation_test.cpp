// Clips stored on their side (a phone's portrait video) or mirrored come out
// as a player shows them. The orientation is written into the clip's track
// header, as a camera writes it.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/gif_reader.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "convert/test_host.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::U16;

// Makes clips with ffmpeg, overwrites the orientation matrix inside the MP4 bytes, converts the
// result to GIF through TestHost and checks what a viewer would see. One test reduces sampled
// pixels to the nearest of four colours, so small coding errors do not matter and only the place
// of each quadrant counts. The other checks the scaled output size. The matrix must be patched
// after encoding and before the conversion opens the clip.
enum Colour { kRed, kLime, kBlue, kWhite };
// Rows follow the order of Colour, since Nearest casts the row index straight to the enum.
constexpr uint8_t kRgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The nearest of the four quadrant colours.
Colour Nearest(const uint8_t* rgba) {
  // The start value exceeds the largest possible distance, 3 * 255 * 255 = 195075, so the first
  // colour is always taken. Alpha plays no part, and a tie keeps the earlier colour.
  int best = 0, bestDistance = 1 << 30;
  for (int c = 0; c < 4; ++c) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d += (rgba[i] - kRgb[c][i]) * (rgba[i] - kRgb[c][i]);
    if (d < bestDistance) bestDistance = d, best = c;
  }
  return static_cast<Colour>(best);
}

// MP4 stores integers with the high byte first. Going through uint32_t keeps the two's complement
// bits of negative values: -65536 becomes FF FF 00 00.
void PutBigEndian(std::string& bytes, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (24 - 8 * i)) & 0xFF);
}

// Writes the 2 x 2 part (a, b, c, d in 16.16) of the track header's matrix.
bool SetTrackMatrix(const fs::path& clip, std::array<int32_t, 4> abcd) {
  std::ifstream in(clip, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t tkhd = bytes.find("tkhd");
  // The version byte follows the four letters. Version 1 has 64-bit times, which would move the
  // matrix away from the offset used below.
  if (tkhd == std::string::npos || bytes[tkhd + 4] != 0) return false;  // version 0 only
  // Skips the type, then 40 bytes: version and flags, times, track id, duration, reserved fields,
  // layer, group and volume.
  const size_t matrix = tkhd + 4 + 40;
  PutBigEndian(bytes, matrix, abcd[0]);
  PutBigEndian(bytes, matrix + 4, abcd[1]);
  // The matrix is stored as a, b, u, c, d, v, x, y, w, so c is the fourth word, at byte 12. The
  // other words stay as ffmpeg wrote them.
  PutBigEndian(bytes, matrix + 12, abcd[2]);
  PutBigEndian(bytes, matrix + 16, abcd[3]);
  // Patching in place keeps the file size, so the sample offsets in the index still hold. The
  // temporary stream closes at the end of the statement, before anyone reads the clip.
  std::ofstream(clip, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return true;
}

TEST(VideoRotation, ClipsComeOutAsShown) {
  GIFAPI_REQUIRE_FFMPEG();
  if (!test::FfmpegHasEncoder("libx264")) GTEST_SKIP() << "no libx264";
  test::TempDir dir;
  // Stored 64 x 32: red | lime over blue | white.
  const fs::path stored = dir / "stored.mp4";
  ASSERT_TRUE(test::MakeClip(stored, {"-f",
                                      "lavfi",
                                      "-i",
                                      "color=red:s=32x16",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "color=lime:s=32x16",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "color=blue:s=32x16",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "color=white:s=32x16",
                                      "-filter_complex",
                                      "[0][1]hstack[t];[2][3]hstack[b];[t][b]vstack,format=yuv420p",
                                      "-frames:v",
                                      "3",
                                      "-r",
                                      "10",
                                      "-c:v",
                                      "libx264",
                                      "-qp",
                                      "0"}));
  constexpr int32_t k1 = 65536;
  // A point maps to x' = a*x + c*y and y' = b*x + d*y. For the clockwise turn that is x' = -y, y'
  // = x: the stored bottom left, blue, gets the smallest x' and y' and lands top left. Quarter
  // turns and the transposition swap width and height.
  const struct {
    const char* name;
    std::array<int32_t, 4> abcd;
    int width, height;
    std::array<Colour, 4> quadrants;  // top left, top right, bottom left, bottom right
  } kCases[] = {
      {"as stored", {k1, 0, 0, k1}, 64, 32, {kRed, kLime, kBlue, kWhite}},
      {"quarter turn clockwise", {0, k1, -k1, 0}, 32, 64, {kBlue, kRed, kWhite, kLime}},
      {"quarter turn counterclockwise", {0, -k1, k1, 0}, 32, 64, {kLime, kWhite, kRed, kBlue}},
      {"half turn", {-k1, 0, 0, -k1}, 64, 32, {kWhite, kBlue, kLime, kRed}},
      {"mirrored", {-k1, 0, 0, k1}, 64, 32, {kLime, kRed, kWhite, kBlue}},
      {"upside down", {k1, 0, 0, -k1}, 64, 32, {kBlue, kWhite, kRed, kLime}},
      {"transposed", {0, k1, k1, 0}, 32, 64, {kRed, kBlue, kLime, kWhite}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = dir / "clip.mp4";
    // Each case patches a fresh copy, so no matrix carries over to the next.
    fs::copy_file(stored, clip, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(SetTrackMatrix(clip, c.abcd));
    test::TestHost handle;
    handle.keepFrames = true;
    handle.keepSize = true;
    handle.inputs = {U16(clip)};
    testing::internal::CaptureStdout();
    const int32_t result = handle.Select(U16(dir / "out.gif"));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 1);
    const auto gif = test::ReadGif(dir / "out.gif");
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->width, c.width);
    ASSERT_EQ(gif->height, c.height);
    const auto canvas = test::CompositeFrames(*gif).back();
    const auto at = [&](int x, int y) { return Nearest(&canvas[(static_cast<size_t>(y) * c.width + x) * 4]); };
    // Quarter points are the quadrant centres, far from the colour edges. At 64 x 32 the samples
    // lie at x 16 and 48, y 8 and 24.
    const int qx = c.width / 4, qy = c.height / 4;
    EXPECT_EQ((std::array<Colour, 4>{at(qx, qy), at(3 * qx, qy), at(qx, 3 * qy), at(3 * qx, 3 * qy)}), c.quadrants);

    // A crop names the picture as shown: the top left and the bottom right
    // quadrant of the upright frame.
    const int32_t halfWidth = c.width / 2, halfHeight = c.height / 2;
    for (const auto& [crop, colour] :
         {std::pair{CropRect{0, 0, halfWidth, halfHeight}, c.quadrants[0]},
          std::pair{CropRect{halfWidth, halfHeight, halfWidth, halfHeight}, c.quadrants[3]}}) {
      // The same handle converts again with only the crop changed. For 64 x 32 the second crop is
      // 32, 16, 32, 16; for an upright 32 x 64 it is 16, 32, 16, 32.
      handle.edit.crop = crop;
      testing::internal::CaptureStdout();
      ASSERT_EQ(handle.Select(U16(dir / "out.gif")), 1);
      testing::internal::GetCapturedStdout();
      const auto cropped = test::ReadGif(dir / "out.gif");
      ASSERT_TRUE(cropped);
      ASSERT_EQ(cropped->width, halfWidth);
      ASSERT_EQ(cropped->height, halfHeight);
      const auto picture = test::CompositeFrames(*cropped).back();
      // Checks every pixel, because a crop shifted by one column or row could still have the right
      // colour at its centre.
      for (size_t i = 0; i < picture.size(); i += 4) ASSERT_EQ(Nearest(&picture[i]), colour) << "crop x " << crop.x;
    }
  }
}

// The output width applies to the upright frame: a portrait clip at the
// default width 540 is 540 wide and 1080 high.
TEST(VideoRotation, OutputSizeFollowsTheUprightFrame) {
  GIFAPI_REQUIRE_FFMPEG();
  if (!test::FfmpegHasEncoder("libx264")) GTEST_SKIP() << "no libx264";
  test::TempDir dir;
  const fs::path clip = dir / "clip.mp4";
  ASSERT_TRUE(test::MakeClip(clip, {"-f", "lavfi", "-i", "testsrc2=size=128x64:rate=10:duration=0.3", "-c:v", "libx264",
                                    "-pix_fmt", "yuv420p"}));
  // The clockwise turn makes 128 x 64 into 64 x 128, so width 540 gives 540 * 128 / 64 = 1080.
  // Unturned, the height would be 270.
  ASSERT_TRUE(SetTrackMatrix(clip, {0, 65536, -65536, 0}));
  test::TestHost handle;
  handle.inputs = {U16(clip)};
  testing::internal::CaptureStdout();
  const int32_t result = handle.Select(U16(dir / "out.gif"));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, 1);
  const auto gif = test::ReadGif(dir / "out.gif");
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 540);
  EXPECT_EQ(gif->height, 1080);
}

}  // namespace
}  // namespace gifapi
