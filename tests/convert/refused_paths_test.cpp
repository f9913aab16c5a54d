// Paths a conversion must refuse before it opens anything, and paths of any
// bytes that must work.
#include <gtest/gtest.h>

#include <fstream>

#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "convert/test_host.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::U16;

// Gives each test its own folder with two readable stills and a file that only has a video's name.
// The tests use `Convert` for the result alone and then look at the folder to see what was
// touched.
class RefusedPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.png", "b.png"})
      ASSERT_TRUE(test::WritePng(dir / name, 4, 3, std::vector<uint8_t>(4 * 3 * 4, 90), false));
    // The stream is a temporary, so it is closed at the end of this statement and the bytes are in
    // the file before a test reads them.
    std::ofstream(dir / "clip.mp4") << "not read: refused before it is opened";
  }

  // Returns what `Select` gives: 1 for a written GIF, 0 for a refusal or failure. Standard output
  // is captured meanwhile, to keep it out of the test's own.
  int32_t Convert(const std::vector<std::u16string>& inputs, const std::u16string& output) {
    test::TestHost host;
    host.inputs = inputs;
    testing::internal::CaptureStdout();
    const int32_t result = host.Select(output);
    testing::internal::GetCapturedStdout();
    return result;
  }

  test::TempDir dir;
};

TEST_F(RefusedPathsTest, OutputNamingAnInputIsRefusedAndTheInputStays) {
  const std::vector<uint8_t> a = test::ReadFileBytes(dir / "a.png"), b = test::ReadFileBytes(dir / "b.png"),
                             clip = test::ReadFileBytes(dir / "clip.mp4");
  // The second path has an extra "." in it, so comparing the paths as text would not find that it
  // names an input.
  std::vector<std::pair<const char*, std::u16string>> outputs = {
      {"the first still", U16(dir / "a.png")},
      {"a later still, spelled otherwise", U16(dir.path() / "." / "b.png")},
      {"the video", U16(dir / "clip.mp4")},
  };
#ifndef _WIN32
  fs::create_symlink(dir / "b.png", dir / "link.gif");
  outputs.push_back({"a link to a still", U16(dir / "link.gif")});
#endif
  for (const auto& [name, output] : outputs) {
    SCOPED_TRACE(name);
    // Picks the inputs so that the output names one of them: the clip alone for the video, both
    // stills for the other cases, the link included.
    const bool video = std::u16string_view(output).ends_with(u"clip.mp4");
    EXPECT_EQ(Convert(video ? std::vector{U16(dir / "clip.mp4")} : std::vector{U16(dir / "a.png"), U16(dir / "b.png")},
                      output),
              0);
    EXPECT_EQ(test::ReadFileBytes(dir / "a.png"), a);
    EXPECT_EQ(test::ReadFileBytes(dir / "b.png"), b);
    EXPECT_EQ(test::ReadFileBytes(dir / "clip.mp4"), clip);
    EXPECT_FALSE(fs::exists(dir / "tempgif"));
  }
}

TEST_F(RefusedPathsTest, UnpairedSurrogatesAreRefused) {
  const std::u16string folder = U16(dir.path()) + u"/";
  // In turn: a high half alone, a low half alone, a high half followed by a letter, and a low half
  // below the range U+DC80..U+DCFF that stands for raw bytes.
  const std::u16string lone[] = {u"\xD800", u"\xDFFF", u"x\xD83Dy", u"\xDC41"};
  for (const std::u16string& bad : lone) {
    EXPECT_EQ(Convert({U16(dir / "a.png")}, folder + bad + u".gif"), 0);
    EXPECT_EQ(Convert({folder + bad + u".png", U16(dir / "a.png")}, folder + u"out.gif"), 0);
    EXPECT_EQ(Convert({folder + bad + u".mp4"}, folder + u"out.gif"), 0);
  }
  EXPECT_FALSE(fs::exists(dir / "out.gif"));
  // A pair is a character like any other.
  EXPECT_EQ(Convert({U16(dir / "a.png")}, folder + u"\xD83D\xDE00.gif"), 1);
}

#ifndef _WIN32
// File names are bytes on Linux: those that are not UTF-8 come as the
// escapes U+DC80..U+DCFF and reach the file system as the same bytes.
TEST_F(RefusedPathsTest, NamesThatAreNotUtf8RoundTrip) {
  const fs::path folder = dir.path() / std::string("caf\xE9 \xFF\xC3");
  fs::create_directory(folder);
  fs::copy_file(dir / "a.png", folder / std::string("\x80.png"));
  // Each escape is U+DC00 plus the byte, so E9 becomes U+DCE9 and FF becomes U+DCFF.
  const std::u16string escaped = U16(dir.path()) + u"/caf\xDCE9 \xDCFF\xDCC3/";
  EXPECT_EQ(Convert({escaped + u"\xDC80.png"}, escaped + u"\xDC81.gif"), 1);
  // Read back under the raw byte name, which shows that the output's escape U+DC81 became the
  // single byte 81 on disk.
  const auto gif = test::ReadGif(folder / std::string("\x81.gif"));
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->frames.size(), 1u);
}
#endif

}  // namespace
}  // namespace gifapi
