// Running out of descriptors or memory is a failure with its own reason,
// never an image quietly left out; and inputs that are FIFOs or devices are
// refused without waiting on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "gifapi.h"
#include "gifapi_ext.h"

namespace {

namespace fs = std::filesystem;
using gifapi::test::U16;

struct Outcome {
  int32_t result = -1;
  int32_t code = -1;
};

Outcome Convert(const std::vector<fs::path>& inputs, const fs::path& out, int32_t threads) {
  GifApiConverter* h = GIFAPI_CreateConverter();
  GIFAPI_SetWidth(h, 32);
  GIFAPIX_SetOption(h, GIFAPIX_OPTION_TRACE, 0);
  GIFAPIX_SetOption(h, GIFAPIX_OPTION_THREADS, threads);
  for (const fs::path& input : inputs) {
    const std::u16string p = U16(input);
    GIFAPI_AddInputFile(h, reinterpret_cast<const GifApiChar*>(p.c_str()));
  }
  const std::u16string o = U16(out);
  Outcome outcome{GIFAPI_StartConvert(h, reinterpret_cast<const GifApiChar*>(o.c_str())), 0};
  outcome.code = GIFAPIX_GetErrorCode(h);
  GIFAPI_DeleteConverter(h);
  return outcome;
}

// Runs `body` in a child whose descriptors stop `spare` above those open
// now; its exit code.
int WithFewDescriptors(int spare, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    int highest = 0;
    for (int fd = 0; fd < 1024; ++fd)
      if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    const rlimit limit{static_cast<rlim_t>(highest + 1 + spare), static_cast<rlim_t>(highest + 1 + spare)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ResourceLimits, StillsUnderFewDescriptorsFailOrKeepEveryImage) {
  gifapi::test::TempDir dir;
  std::vector<fs::path> stills;
  for (int i = 0; i < 30; ++i) {
    std::vector<uint8_t> rgba(24 * 16 * 4);
    for (size_t p = 0; p < rgba.size(); ++p) rgba[p] = static_cast<uint8_t>(p * 7 + i * 31);
    stills.push_back(dir / ("still" + std::to_string(i) + ".png"));
    ASSERT_TRUE(gifapi::test::WritePng(stills.back(), 24, 16, rgba, false));
  }
  for (int32_t threads : {1, 8}) {
    for (int spare : {1, 3}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(spare) + " spare");
      const fs::path out = dir / "out.gif";
      // 0: failed for running out, and nothing written; 1: every image in
      // the GIF; anything else is a fault.
      const int verdict = WithFewDescriptors(spare, [&] {
        const Outcome outcome = Convert(stills, out, threads);
        if (outcome.result == 0) return outcome.code == GIFAPIX_ERROR_OUT_OF_MEMORY && !fs::exists(out) ? 0 : 2;
        const auto gif = gifapi::test::ReadGif(out);
        return gif && gif->frames.size() == stills.size() ? 1 : 3;
      });
      EXPECT_TRUE(verdict == 0 || verdict == 1) << verdict;
      std::error_code ec;
      fs::remove(out, ec);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their shadow memory needs the whole address space
#else
constexpr bool kSanitized = false;
#endif

TEST(ResourceLimits, ThreadsFitAnAddressSpaceLimit) {
  GIFAPI_REQUIRE_FFMPEG();
  if (kSanitized) GTEST_SKIP() << "sanitizers need an unlimited address space";
  gifapi::test::TempDir dir;
  const fs::path clip = dir / "clip.mp4";
  ASSERT_TRUE(gifapi::test::MakeClip(clip, gifapi::test::TestSource(640, 360, "30", 2.0)));
  ASSERT_EQ(Convert({clip}, dir / "alone.gif", 1).result, 1);
  const std::vector<uint8_t> alone = gifapi::test::ReadFileBytes(dir / "alone.gif");
  // Every thread's stack and allocator arena would not fit beside the
  // frames: the conversion goes on with fewer, and the same bytes.
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    const Outcome outcome = Convert({clip}, dir / "limited.gif", 8);
    ::_exit(outcome.result == 1 ? 0 : 10 + outcome.code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(gifapi::test::ReadFileBytes(dir / "limited.gif") == alone);
}

TEST(ResourceLimits, FifosAndDevicesAreRefusedWithoutWaiting) {
  GIFAPI_REQUIRE_FFMPEG();
  gifapi::test::TempDir dir;
  std::vector<uint8_t> rgba(8 * 8 * 4, 200);
  ASSERT_TRUE(gifapi::test::WritePng(dir / "real.png", 8, 8, rgba, false));
  ASSERT_EQ(::mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.mp4");
  fs::create_symlink("/dev/zero", dir / "zero.png");
  for (const char* video : {"fifo.mp4", "zero.mp4"}) {
    SCOPED_TRACE(video);
    const Outcome outcome = Convert({dir / video}, dir / "out.gif", 1);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.code, GIFAPIX_ERROR_INPUT_UNREADABLE);
  }
  // Still images that cannot be read are left out, as always.
  const Outcome outcome = Convert({dir / "fifo.png", dir / "zero.png", dir / "real.png"}, dir / "out.gif", 1);
  EXPECT_EQ(outcome.result, 1);
  const auto gif = gifapi::test::ReadGif(dir / "out.gif");
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->frames.size(), 1u);
}

}  // namespace
