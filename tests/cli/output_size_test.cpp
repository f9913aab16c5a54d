// The output size gifconv settles before a conversion: sizes read from the
// inputs' headers, the default width that never enlarges, and the warning
// before a huge frame.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/gif_reader.h"
#include "common/heif_writer.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "media_size.h"
#include "options.h"
#include "output_size.h"

namespace {

namespace fs = std::filesystem;
using gifapi::test::TempDir;

// The single quotes keep spaces and shell characters in the path literal when popen hands the
// command to the shell, so a path passed here must hold no single quote of its own.
std::string Quote(const fs::path& p) {
  std::string quoted(1, '\'');
  quoted += p.string();
  quoted += '\'';
  return quoted;
}

// Every byte is 200, which makes one flat picture: these tests look at sizes, not at what is
// drawn. A failed ASSERT_TRUE leaves only this helper; the calling test is marked as failed but
// goes on.
void Png(const fs::path& path, int width, int height) {
  ASSERT_TRUE(gifapi::test::WritePng(path, width, height,
                                     std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 200), false));
}

// The screen size of the GIF gifconv writes with `args`, and what it said.
struct Converted {
  // Both stay 0 when the command fails or its GIF cannot be read, so a caller's size check then
  // fails and `said` can show why.
  int width = 0, height = 0;
  std::string said;
};
// Runs the gifconv binary through the shell, with stderr joined to stdout so that `said` holds
// warnings and errors in the order they came. The pipe is read to its end before pclose, as a
// child with much to say would otherwise block on a full pipe.
Converted Convert(const std::string& args, const fs::path& out) {
  const std::string command = std::string(GIFCONV_PATH) + " -q " + args + " -o " + Quote(out) + " 2>&1";
  Converted c;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return c;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) c.said.append(buffer.data(), n);
  // pclose returns a wait status, not an exit code, hence the macros. Leaving on a failed run also
  // matters because callers reuse one output path: an out.gif left by an earlier case must not be
  // read as this run's result.
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return c;
  if (const auto gif = gifapi::test::ReadGif(out)) {
    c.width = gif->width;
    c.height = gif->height;
  }
  return c;
}

TEST(ShownSize, ReadFromTheHeadersOfEveryContainerKind) {
  GIFAPI_REQUIRE_FFMPEG();
  TempDir dir;
  // `encoding` is appended to the source's arguments; an empty one adds nothing, so no encoder is
  // named for that file. The names differ because ShownSize is asked about each file by its path.
  const struct {
    const char* name;
    std::vector<std::string> encoding;
    int64_t width, height;
  } kCases[] = {
      {"a.mkv", {}, 72, 40},
      {"a.webm", {"-c:v", "libvpx-vp9"}, 72, 40},
      {"a.avi", {"-c:v", "mjpeg"}, 72, 40},
      {"a.wmv", {"-c:v", "wmv2"}, 72, 40},
      {"a.gif", {}, 72, 40},
      {"lossy.webp", {"-c:v", "libwebp", "-frames:v", "1"}, 72, 40},
      {"lossless.webp", {"-c:v", "libwebp", "-lossless", "1", "-frames:v", "1"}, 72, 40},
      {"animated.webp", {"-c:v", "libwebp", "-loop", "0"}, 72, 40},
  };
  for (const auto& c : kCases) {
    // A missing encoder drops just its own case, not the whole test. The size check comes first
    // because encoding[1] does not exist for the cases with an empty list.
    if (c.encoding.size() > 1 && c.encoding[0] == "-c:v" && !gifapi::test::FfmpegHasEncoder(c.encoding[1])) continue;
    std::vector<std::string> args = gifapi::test::TestSource(72, 40, "10", 0.5);
    args.insert(args.end(), c.encoding.begin(), c.encoding.end());
    ASSERT_TRUE(gifapi::test::MakeClip(dir / c.name, args)) << c.name;
    const auto size = gifconv::ShownSize(dir / c.name);
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(size->width, c.width) << c.name;
    EXPECT_EQ(size->height, c.height) << c.name;
  }
  // Six bytes under a video's name are too few to state a picture size, and ShownSize must return
  // nothing instead of some number. The stream is a temporary, so the file is closed and complete
  // before the next line reads it.
  std::ofstream(dir / "junk.mkv", std::ios::binary) << std::string("\x1a\x45\xdf\xa3\xff\x01", 6);
  EXPECT_FALSE(gifconv::ShownSize(dir / "junk.mkv"));
}

// A HEIF photo's size as shown (its rotation applied), whether the picture
// is one coded image or a grid of them, and the default width from it.
TEST(ShownSize, HeifPhotosAsTheyAreShown) {
  TempDir dir;
  // Orientations 5 to 8 turn the picture by a quarter, so 72x40 with 6 or 7 is shown as 40x72.
  // Orientation 2 only mirrors and keeps 72x40, and a 64x64 square looks the same size under 8.
  const struct {
    int width, height, orientation;
    int64_t shownWidth, shownHeight;
  } kCases[] = {{72, 40, 1, 72, 40}, {72, 40, 6, 40, 72}, {72, 40, 7, 40, 72},
                {72, 40, 2, 72, 40}, {64, 64, 8, 64, 64}, {128, 64, 6, 64, 128}};
  for (const auto& c : kCases) {
    const std::string name =
        std::to_string(c.width) + "x" + std::to_string(c.height) + "-" + std::to_string(c.orientation) + ".heic";
    gifapi::test::HeifPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.orientation = c.orientation;
    picture.rgba.assign(static_cast<size_t>(c.width) * c.height * 4, 200);
    std::string why;
    const std::vector<uint8_t> bytes = gifapi::test::EncodeHeif(picture, why);
    // GTEST_SKIP leaves the whole test at the first picture that cannot be encoded; `why` names
    // the step that failed.
    if (bytes.empty()) GTEST_SKIP() << "libheif cannot encode HEVC here (" << why << ")";
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto size = gifconv::ShownSize(dir / name);
    ASSERT_TRUE(size) << name;
    EXPECT_EQ(size->width, c.shownWidth) << name;
    EXPECT_EQ(size->height, c.shownHeight) << name;
    // The whole program must agree with ShownSize. All the shown widths are below 540, so without
    // --width the GIF keeps the photo's shown size.
    const Converted out = Convert(Quote(dir / name), dir / "out.gif");
    EXPECT_EQ(out.width, c.shownWidth) << name << out.said;
    EXPECT_EQ(out.height, c.shownHeight) << name << out.said;
  }
}

// Without --width the GIF is 540 wide, or narrower where 540 would enlarge.
TEST(DefaultWidth, NeverEnlargesUnlessAsked) {
  TempDir dir;
  Png(dir / "tiny.png", 2, 2);
  Png(dir / "icon.png", 64, 48);
  Png(dir / "wide.png", 800, 200);
  fs::create_directory(dir / "mixed");
  Png(dir / "mixed" / "1.png", 400, 400);
  Png(dir / "mixed" / "2.png", 800, 300);
  Png(dir / "mixed" / "3.png", 300, 800);
  // The 800x200 picture shrinks to 540 wide, and 200 * 540 / 800 gives the height of 135. The crop
  // case shows that the default is taken from the cropped width: 40 stays 40 although the file is
  // 800 wide. Doubling the 64x48 icon, by width or by height, gives 128x96 both times.
  const struct {
    std::string args;
    int width, height;
  } kCases[] = {
      {Quote(dir / "tiny.png"), 2, 2},
      {Quote(dir / "icon.png"), 64, 48},
      {Quote(dir / "wide.png"), 540, 135},
      {"--crop 40:30:0:0 " + Quote(dir / "wide.png"), 40, 30},
      // The canvas follows the last image; none of the three is enlarged.
      {Quote(dir / "mixed"), 300, 800},
      // Asked for: enlarged.
      {"--width 128 " + Quote(dir / "icon.png"), 128, 96},
      {"--height 96 " + Quote(dir / "icon.png"), 128, 96},
  };
  for (const auto& c : kCases) {
    const Converted out = Convert(c.args, dir / "out.gif");
    EXPECT_EQ(out.width, c.width) << c.args << out.said;
    EXPECT_EQ(out.height, c.height) << c.args << out.said;
  }
  // A picture at least 540 wide gets exactly the GIF the library's own
  // default gives.
  const Converted asked = Convert("--width 540 " + Quote(dir / "wide.png"), dir / "asked.gif");
  // This has to stop the test on failure: ReadFileBytes returns an empty vector for a missing
  // file, so two failed conversions would compare as equal below. With asked.gif known to be good,
  // a failure of the second conversion shows up as a difference.
  ASSERT_EQ(asked.width, 540) << asked.said;
  Convert(Quote(dir / "wide.png"), dir / "default.gif");
  EXPECT_EQ(gifapi::test::ReadFileBytes(dir / "default.gif"), gifapi::test::ReadFileBytes(dir / "asked.gif"));
}

TEST(DefaultWidth, VideoFollowsItsOwnWidth) {
  GIFAPI_REQUIRE_FFMPEG();
  TempDir dir;
  // The clip is narrower than 540 and much taller than wide; a width of 540 would enlarge it to
  // 2160 high. Both sides are even, as yuv420p halves the colour planes in each direction.
  std::vector<std::string> args = gifapi::test::TestSource(100, 400, "10", 0.5);
  args.insert(args.end(), {"-pix_fmt", "yuv420p", "-c:v", gifapi::test::Mp4VideoEncoder()});
  ASSERT_TRUE(gifapi::test::MakeClip(dir / "tall.mp4", args));
  const Converted out = Convert(Quote(dir / "tall.mp4"), dir / "out.gif");
  EXPECT_EQ(out.width, 100) << out.said;
  EXPECT_EQ(out.height, 400) << out.said;
}

TEST(LargeOutput, WarnedBeforeTheWorkStarts) {
  TempDir dir;
  Png(dir / "a.png", 40, 30);
  // Parses the arguments and asks for the warning inside the test process, without converting
  // anything, so the huge sizes below cost neither time nor memory.
  const auto warning = [&](const std::vector<std::string>& argv) {
    const gifconv::ParseResult parsed = gifconv::ParseCommandLine(argv);
    EXPECT_TRUE(parsed.error.empty()) << parsed.error;
    return gifconv::LargeOutputWarning(parsed.options, {dir / "a.png"}, false);
  };
  const std::string a = (dir / "a.png").string();
  EXPECT_EQ(warning({a, "-o", "x.gif"}), "");
  // 4618 x 3463 is 15.99 megapixels, 4620 x 3465 16.01.
  EXPECT_EQ(warning({"--width", "4618", a, "-o", "x.gif"}), "");
  EXPECT_EQ(warning({"--width", "4620", a, "-o", "x.gif"}),
            "warning: each frame of the GIF will be 4620x3465 (16 megapixels): the conversion may take long and need "
            "much memory and disk");
  EXPECT_EQ(warning({"--width", "400", "--height", "60000", a, "-o", "x.gif"}), "");  // fits at 400x300
  // The 40x30 source has a 4:3 shape, so a height of 4000 alone means a width of about 5333 and
  // some 21 megapixels.
  EXPECT_NE(warning({"--height", "4000", a, "-o", "x.gif"}), "");
  EXPECT_EQ(warning({"--keep-size", a, "-o", "x.gif"}), "");
  // Said on stderr before anything runs: here the missing output folder
  // then stops it.
  const Converted big = Convert("--width 4800 " + Quote(a), dir / "none" / "big.gif");
  // Position 0 demands that the warning is the first thing printed, ahead of the error about the
  // folder. 4800 x 3600 is 17.28 million pixels, which the message gives as 17.
  EXPECT_EQ(big.said.find("gifconv: warning: each frame of the GIF will be 4800x3600 (17 megapixels)"), 0u) << big.said;
  EXPECT_NE(big.said.find("output folder"), std::string::npos) << big.said;
}

}  // namespace
