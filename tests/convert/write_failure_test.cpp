// Conversions whose writes run out of room, in the GIF or in the staging
// folder: a failure (0), nothing incomplete left, the system's reason kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "common/png_writer.h"
#include "common/small_disk.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "convert/test_host.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::FullDiskKind;
using test::U16;

// Noise does not compress: every frame is far larger than the room left.
std::vector<uint8_t> Noise(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(random());
  return rgba;
}

class WriteFailureTest : public ::testing::TestWithParam<FullDiskKind> {
 protected:
  static void SetUpTestSuite() {
    clips = new test::TempDir;
    hasClip = test::FfmpegAvailable() && test::MakeClip(*clips / "clip.mp4", [] {
                auto args = test::TestSource(160, 120, "30", 1.0);
                for (const char* a : {"-c:v", "mpeg4", "-q:v", "31"}) args.push_back(a);
                return args;
              }());
  }
  static void TearDownTestSuite() {
    delete clips;
    clips = nullptr;
  }

  // Converts `inputs` to `output` on the small disk; "" when the result is 0,
  // no output and no staging folder remain, and the reason is the kind's,
  // found in `failingStage` (0 staging, 1 the GIF).
  std::optional<std::string> ConvertOnFullDisk(const fs::path& diskFolder, long bytes,
                                               const std::function<void()>& prepare,
                                               std::function<std::vector<fs::path>()> inputs, fs::path output,
                                               int failingStage, int32_t threads = 1) {
    const int expectedError = GetParam() == FullDiskKind::FileSizeLimit ? EFBIG : ENOSPC;
    return test::RunOnFullDisk(GetParam(), diskFolder, bytes, prepare, [&]() -> std::string {
      test::TestHost host;
      host.keepSize = true;
      host.threadsOption = threads;
      for (const fs::path& p : inputs()) host.inputs.push_back(U16(p));
      testing::internal::CaptureStdout();
      const int32_t result = host.Select(U16(output));
      testing::internal::GetCapturedStdout();
      const int error = host.lastStatus.systemError();
      const ErrorCode expectedCode = failingStage == 0 ? ErrorCode::kNoRoomToStage : ErrorCode::kCannotWrite;
      host.converter.reset();
      std::string why;
      if (result != 0) why += "result " + std::to_string(result) + "; ";
      if (fs::exists(output)) why += "the incomplete output is left; ";
      for (const fs::path& p : inputs())
        if (fs::exists(p.parent_path() / "tempgif")) why += "tempgif is left; ";
      if (error != expectedError) why += "reason " + std::to_string(error) + "; ";
      if (host.lastStatus.code() != expectedCode) why += "code " + host.lastStatus.message() + "; ";
      if (host.step != failingStage) why += "failed in stage " + std::to_string(host.step) + "; ";
      return why;
    });
  }

  static inline test::TempDir* clips = nullptr;
  static inline bool hasClip = false;
  test::TempDir dir;
  test::TempDir disk;  // the small disk's folder
};

TEST_P(WriteFailureTest, StillsWhoseGifDoesNotFitFailAndLeaveNothing) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(test::WritePng(dir / ("in" + std::to_string(i) + ".png"), 96, 64, Noise(96, 64, i), false));
  const auto verdict = ConvertOnFullDisk(
      disk.path(), 4096, [] {},
      [&] {
        return std::vector<fs::path>{dir / "in0.png", dir / "in1.png", dir / "in2.png"};
      },
      disk / "out.gif", 1);
  if (!verdict) GTEST_SKIP() << test::NameOf(GetParam()) << " cannot be arranged here";
  EXPECT_EQ(*verdict, "");
}

TEST_P(WriteFailureTest, VideoWhoseGifDoesNotFitFailsAndLeavesNothing) {
  if (!hasClip) GTEST_SKIP() << "no ffmpeg";
  fs::copy_file(*clips / "clip.mp4", dir / "clip.mp4");
  // The limit of a file's size holds for the staged frames too: room for
  // them, not for the whole GIF (about 48 KB).
  const long bytes = GetParam() == FullDiskKind::FileSizeLimit ? 36000 : 4096;
  const auto verdict = ConvertOnFullDisk(
      disk.path(), bytes, [] {}, [&] { return std::vector<fs::path>{dir / "clip.mp4"}; }, disk / "out.gif", 1);
  if (!verdict) GTEST_SKIP() << test::NameOf(GetParam()) << " cannot be arranged here";
  EXPECT_EQ(*verdict, "");
}

// With threads the staged files are written on the pool; the failure still
// reaches the conversion, with its reason.
TEST_P(WriteFailureTest, VideoWhoseStagedFramesDoNotFitFailsAndLeavesNothing) {
  if (!hasClip) GTEST_SKIP() << "no ffmpeg";
  const long clipBytes = static_cast<long>(fs::file_size(*clips / "clip.mp4"));
  for (const int32_t threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const auto verdict = ConvertOnFullDisk(
        disk.path(), clipBytes + 4096,
        [&] { fs::copy_file(*clips / "clip.mp4", disk / "clip.mp4", fs::copy_options::overwrite_existing); },
        [&] { return std::vector<fs::path>{disk / "clip.mp4"}; }, dir / "out.gif", 0, threads);
    if (!verdict) GTEST_SKIP() << test::NameOf(GetParam()) << " cannot be arranged here";
    EXPECT_EQ(*verdict, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriteFailureTest,
                         ::testing::Values(FullDiskKind::FileSizeLimit, FullDiskKind::SmallTmpfs),
                         [](const auto& info) {
                           return info.param == FullDiskKind::FileSizeLimit ? std::string("SizeLimitedFile")
                                                                            : std::string("SmallTmpfs");
                         });

}  // namespace
}  // namespace gifapi
