// Eight conversions on eight handles at once, through the exports, with a
// ninth thread polling every handle's progress and cancelling one: each GIF
// has the bytes of the same conversion run alone. Built with GIFAPI_TSAN
// (scripts/build.sh --tsan) this is the race check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "gifapi.h"

namespace {

namespace fs = std::filesystem;
using gifapi::test::ReadFileBytes;
using gifapi::test::U16;

struct Job {
  std::vector<fs::path> inputs;
  fs::path output;
  GifApiConverter* handle = nullptr;
  int32_t result = -1;
};

void Convert(Job& job) {
  for (const fs::path& input : job.inputs) {
    const std::u16string path = U16(input);
    GIFAPI_AddInputFile(job.handle, reinterpret_cast<const GifApiChar*>(path.c_str()));
  }
  GIFAPI_SetWidth(job.handle, 96);
  const std::u16string out = U16(job.output);
  job.result = GIFAPI_StartConvert(job.handle, reinterpret_cast<const GifApiChar*>(out.c_str()));
}

// The trace lines of the video conversions go nowhere while the test runs.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(ConcurrentConversions, EightHandlesAtOnceGiveTheBytesOfOneAlone) {
  GIFAPI_REQUIRE_FFMPEG();
  gifapi::test::TempDir dir;
  fs::create_directory(dir / "videos");
  // Four videos in one folder (they share its tempgif), the first longer so
  // that it is still running when it is cancelled; four still sequences.
  std::vector<Job> jobs(8);
  const char* patterns[] = {"testsrc", "testsrc2", "smptebars", "rgbtestsrc"};
  for (int i = 0; i < 4; ++i) {
    const fs::path clip = dir / "videos" / ("clip" + std::to_string(i) + ".mp4");
    ASSERT_TRUE(gifapi::test::MakeClip(
        clip, {"-f", "lavfi", "-i", std::string(patterns[i]) + "=size=80x60:rate=30:duration=" + (i == 0 ? "4" : "1"),
               "-c:v", "mpeg4", "-q:v", "5"}));
    jobs[i].inputs = {clip};
  }
  for (int i = 4; i < 8; ++i) {
    for (int f = 0; f < 3; ++f) {
      std::vector<uint8_t> rgba(48 * 32 * 4);
      for (size_t p = 0; p < rgba.size(); ++p) rgba[p] = static_cast<uint8_t>(p * (i + 1) + f * 37);
      const fs::path png = dir / ("still" + std::to_string(i) + "_" + std::to_string(f) + ".png");
      ASSERT_TRUE(gifapi::test::WritePng(png, 48, 32, rgba, false));
      jobs[i].inputs.push_back(png);
    }
  }

  QuietStdout quiet;
  std::vector<std::vector<uint8_t>> alone(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].output = dir / ("alone" + std::to_string(i) + ".gif");
    jobs[i].handle = GIFAPI_CreateConverter();
    Convert(jobs[i]);
    ASSERT_EQ(jobs[i].result, 1) << i;
    alone[i] = ReadFileBytes(jobs[i].output);
    GIFAPI_DeleteConverter(jobs[i].handle);
  }

  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].output = dir / ("together" + std::to_string(i) + ".gif");
    jobs[i].result = -1;
    jobs[i].handle = GIFAPI_CreateConverter();
  }
  std::atomic<int> running{static_cast<int>(jobs.size())};
  std::vector<std::thread> threads;
  for (Job& job : jobs)
    threads.emplace_back([&job, &running] {
      Convert(job);
      --running;
    });
  std::thread poller([&] {
    bool cancelled = false;
    while (running > 0) {
      for (const Job& job : jobs) {
        volatile int32_t seen = GIFAPI_GetStep(job.handle) + GIFAPI_GetTotalStep(job.handle) +
                                GIFAPI_GetProgress(job.handle) + GIFAPI_GetTotal(job.handle);
        (void)seen;
      }
      if (!cancelled && GIFAPI_GetProgress(jobs[0].handle) >= 10) {
        GIFAPI_SetCancel(jobs[0].handle, 1);
        cancelled = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (std::thread& t : threads) t.join();
  poller.join();

  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 0 && jobs[i].result == 0) {
      // Stopped: no GIF, or one closed as a complete stream in stage 1.
      if (fs::exists(jobs[i].output)) {
        EXPECT_TRUE(gifapi::test::ReadGif(jobs[i].output));
      }
    } else {
      EXPECT_EQ(jobs[i].result, 1);
      EXPECT_EQ(ReadFileBytes(jobs[i].output), alone[i]);
    }
    GIFAPI_DeleteConverter(jobs[i].handle);
  }
  EXPECT_FALSE(fs::exists(dir / "videos" / "tempgif"));
}

// The first handles of a process, made on eight threads at once (a batch's
// workers do): the platform starts once, without a race.
TEST(ConcurrentConversions, FirstHandlesMadeOnManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      if (GifApiConverter* h = GIFAPI_CreateConverter()) {
        ++made;
        GIFAPI_DeleteConverter(h);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(made.load(), kThreads);
}

}  // namespace
