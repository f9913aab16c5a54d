// The second header's reasons, through the exports: the last failure's code
// and message, and the still images a conversion left out.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/png_writer.h"
#include "common/test_paths.h"
#include "gifapi.h"
#include "gifapi_ext.h"

namespace {

namespace fs = std::filesystem;
using gifapi::test::TempDir;
using gifapi::test::U16;

// Runs small still and video conversions through the exports and checks what the extension calls
// then say about them: option values, the last failure's code and message, and the list of skipped
// images. The fixture writes one good image and two broken inputs to a temporary folder, and the
// tests name further files that do not exist. Convert adds the inputs and starts in one go, and
// the results are read from the same handle afterwards, before its owner deletes it.
struct HandleDeleter {
  void operator()(GifApiConverter* h) const { GIFAPI_DeleteConverter(h); }
};
using Handle = std::unique_ptr<GifApiConverter, HandleDeleter>;

// The result points into the string passed in. A temporary from U16 lives until the end of the
// full expression, so it may be used inside a call but not stored for later.
const GifApiChar* Path(const std::u16string& path) { return reinterpret_cast<const GifApiChar*>(path.c_str()); }

// Inputs are appended to whatever the handle already holds, so a second call on one handle would
// convert the earlier files too.
int32_t Convert(GifApiConverter* h, const std::vector<fs::path>& inputs, const fs::path& output) {
  for (const fs::path& input : inputs) GIFAPI_AddInputFile(h, Path(U16(input)));
  GIFAPI_SetWidth(h, 16);
  return GIFAPI_StartConvert(h, Path(U16(output)));
}

// Searching backwards from position 0 can match only at the very start. An empty head matches any
// text, which lets the table rows without a pinned message pass.
bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

class Extensions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gifapi::test::WritePng(dir / "a.png", 8, 8, std::vector<uint8_t>(8 * 8 * 4, 200), false));
    // The extension is right but the content is not, so the file opens and the failure comes from
    // reading it. The unnamed stream closes at the end of the statement, so the text is on disk
    // before a test runs.
    std::ofstream(dir / "broken.png") << "not an image";
    std::ofstream(dir / "broken.mp4") << "not a video";
  }
  TempDir dir;
};

TEST_F(Extensions, OptionsKeepTheirRangesPerHandle) {
  Handle h(GIFAPI_CreateConverter());
  Handle other(GIFAPI_CreateConverter());
  // Rows run in order on one handle, so a refused value must leave what the last accepted row set:
  // THREADS takes 256, then refuses 257 and still reads 256. Option 0 stands for an unknown
  // number, and COLORS_KEPT refuses to be set.
  const struct {
    int32_t option, value, taken;
  } kCases[] = {
      {GIFAPIX_OPTION_THREADS, 4, 1},      {GIFAPIX_OPTION_THREADS, 0, 1},       {GIFAPIX_OPTION_THREADS, 256, 1},
      {GIFAPIX_OPTION_THREADS, 257, 0},    {GIFAPIX_OPTION_THREADS, -1, 0},      {GIFAPIX_OPTION_TRACE, 0, 1},
      {GIFAPIX_OPTION_TRACE, -1, 1},       {GIFAPIX_OPTION_TRACE, 2, 0},         {0, 1, 0},
      {GIFAPIX_OPTION_MIN_COLORS, 64, 1},  {GIFAPIX_OPTION_MIN_COLORS, 0, 1},    {GIFAPIX_OPTION_MIN_COLORS, 1, 0},
      {GIFAPIX_OPTION_MIN_COLORS, 257, 0}, {GIFAPIX_OPTION_COLORS_KEPT, 128, 0},
  };
  for (const auto& c : kCases) {
    const int32_t before = GIFAPIX_GetOption(h.get(), c.option);
    EXPECT_EQ(GIFAPIX_SetOption(h.get(), c.option, c.value), c.taken) << c.option << " " << c.value;
    EXPECT_EQ(GIFAPIX_GetOption(h.get(), c.option), c.taken ? c.value : before);
  }
  // The second handle still reads the unset values, 0 threads and -1 for trace, so nothing leaked
  // between handles.
  EXPECT_EQ(GIFAPIX_GetOption(other.get(), GIFAPIX_OPTION_THREADS), 0);
  EXPECT_EQ(GIFAPIX_GetOption(other.get(), GIFAPIX_OPTION_TRACE), -1);
}

// Each failure gives its code, a message naming the file concerned, and
// errno only for a GIF that could not be written.
TEST_F(Extensions, FailuresSayWhy) {
  const struct {
    const char* name;
    std::vector<fs::path> inputs;
    fs::path output;
    int32_t code;
    std::string messageHead;  // "" when only the code is pinned
    int error;
  } kCases[] = {
      {"no input", {}, dir / "x.gif", GIFAPIX_ERROR_INVALID_ARGUMENT, "", 0},
      {"unknown kind", {dir / "a.gif"}, dir / "x.gif", GIFAPIX_ERROR_UNSUPPORTED, "", 0},
      {"output is an input", {dir / "a.png"}, dir / "a.png", GIFAPIX_ERROR_INVALID_ARGUMENT, "", 0},
      {"missing video",
       {dir / "none.mp4"},
       dir / "x.gif",
       GIFAPIX_ERROR_INPUT_UNREADABLE,
       (dir / "none.mp4").string(),
       0},
      {"not a video",
       {dir / "broken.mp4"},
       dir / "x.gif",
       GIFAPIX_ERROR_INPUT_UNREADABLE,
       (dir / "broken.mp4").string() + ": ",
       0},
      {"not an image",
       {dir / "broken.png"},
       dir / "x.gif",
       GIFAPIX_ERROR_INPUT_UNREADABLE,
       (dir / "broken.png").string() + ": ",
       0},
      {"no image",
       {dir / "broken.png", dir / "none.png"},
       dir / "x.gif",
       GIFAPIX_ERROR_INPUT_UNREADABLE,
       "none of the 2 images could be read (" + (dir / "broken.png").string() + ": ",
       0},
      {"no output folder",
       {dir / "a.png"},
       dir / "missing" / "x.gif",
       GIFAPIX_ERROR_CANNOT_WRITE,
       (dir / "missing" / "x.gif").string() + ": ",
       ENOENT},
  };
  testing::internal::CaptureStdout();  // the video's trace lines
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh handle per row keeps inputs and errors of the previous row out of this one.
    Handle h(GIFAPI_CreateConverter());
    // Starting from a nonzero value shows that the call itself sets errno: the rows expecting 0
    // would fail if it were left untouched.
    errno = EINVAL;
    EXPECT_EQ(Convert(h.get(), c.inputs, c.output), 0);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(GIFAPIX_GetErrorCode(h.get()), c.code);
    const std::string message = GIFAPIX_GetErrorMessage(h.get());
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(StartsWith(message, c.messageHead)) << message;
    // The row whose output is also its input names a file that existed before, so it is exempt.
    // Elsewhere a failure must leave no output behind.
    EXPECT_FALSE(fs::exists(c.output) && c.output != dir / "a.png");
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(Extensions, StopAndSuccessAreRecordedToo) {
  Handle h(GIFAPI_CreateConverter());
  // The flag is set before the start, so the conversion is stopped although its input is good.
  GIFAPI_SetCancel(h.get(), 1);
  EXPECT_EQ(Convert(h.get(), {dir / "a.png"}, dir / "x.gif"), 0);
  EXPECT_EQ(GIFAPIX_GetErrorCode(h.get()), GIFAPIX_ERROR_STOPPED);
  GIFAPI_SetCancel(h.get(), 0);
  // Starts directly instead of through Convert, because a.png is already in the handle's list and
  // would be added twice. Success replaces the earlier STOPPED code.
  EXPECT_EQ(GIFAPI_StartConvert(h.get(), Path(U16(dir / "x.gif"))), 1);
  EXPECT_EQ(GIFAPIX_GetErrorCode(h.get()), GIFAPIX_ERROR_NONE);
  EXPECT_STREQ(GIFAPIX_GetErrorMessage(h.get()), "");
}

// The images left out, in input order, with their place in the list and the
// reason; a later conversion on the handle starts a new list. With threads
// the list is the same.
TEST_F(Extensions, SkippedImagesAreListed) {
  for (int32_t threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Handle h(GIFAPI_CreateConverter());
    ASSERT_EQ(GIFAPIX_SetOption(h.get(), GIFAPIX_OPTION_THREADS, threads), 1);
    EXPECT_EQ(GIFAPIX_GetSkippedCount(h.get()), 0);
    // Two of the four inputs are unusable, yet the conversion succeeds with the rest. Positions
    // count from 0 over the whole list, so broken.png is 1 and none.png is 3.
    EXPECT_EQ(Convert(h.get(), {dir / "a.png", dir / "broken.png", dir / "a.png", dir / "none.png"}, dir / "x.gif"), 1);
    ASSERT_EQ(GIFAPIX_GetSkippedCount(h.get()), 2);
    EXPECT_EQ(GIFAPIX_GetSkippedInput(h.get(), 0), 1);
    EXPECT_EQ(GIFAPIX_GetSkippedInput(h.get(), 1), 3);
    EXPECT_TRUE(StartsWith(GIFAPIX_GetSkipped(h.get(), 0), (dir / "broken.png").string() + ": "));
    EXPECT_EQ(GIFAPIX_GetSkipped(h.get(), 1),
              (dir / "none.png").string() + ": cannot be opened (No such file or directory)");
    // One past the end gives -1 and an empty string, not a null pointer.
    EXPECT_EQ(GIFAPIX_GetSkippedInput(h.get(), 2), -1);
    EXPECT_STREQ(GIFAPIX_GetSkipped(h.get(), 2), "");
    EXPECT_EQ(GIFAPIX_GetErrorCode(h.get()), GIFAPIX_ERROR_NONE);

    Handle again(GIFAPI_CreateConverter());
    EXPECT_EQ(Convert(again.get(), {dir / "a.png"}, dir / "y.gif"), 1);
    EXPECT_EQ(GIFAPIX_GetSkippedCount(again.get()), 0);
  }
}

}  // namespace
