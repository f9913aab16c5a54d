// A handle with a conversion running refuses what would change it, from its
// own callback and from other threads, and a deletion during the conversion
// stops it and frees the handle when it returns. Under ASan (and TSan, the
// suite's name matching the race run's filter) these were a use after free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "api/converter_handle.h"
#include "common/gif_reader.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "gifapi.h"
#include "gifapi_ext.h"

namespace {

namespace fs = std::filesystem;
using gifapi::test::ReadFileBytes;
using gifapi::test::U16;

void AddInput(GifApiConverter* h, const fs::path& path) {
  const std::u16string p = U16(path);
  GIFAPI_AddInputFile(h, reinterpret_cast<const GifApiChar*>(p.c_str()));
}

int32_t Start(GifApiConverter* h, const fs::path& out) {
  const std::u16string p = U16(out);
  return GIFAPI_StartConvert(h, reinterpret_cast<const GifApiChar*>(p.c_str()));
}

class ConcurrentHandleUse : public ::testing::Test {
 protected:
  void SetUp() override {
    GIFAPI_REQUIRE_FFMPEG();
    clip_ = dir_ / "clip.mp4";
    ASSERT_TRUE(gifapi::test::MakeClip(
        clip_, {"-f", "lavfi", "-i", "testsrc=size=80x60:rate=30:duration=2", "-c:v", "mpeg4", "-q:v", "5"}));
  }
  GifApiConverter* NewHandle() {
    GifApiConverter* h = GIFAPI_CreateConverter();
    GIFAPI_SetWidth(h, 64);
    GIFAPIX_SetOption(h, GIFAPIX_OPTION_TRACE, 0);
    AddInput(h, clip_);
    return h;
  }
  std::vector<uint8_t> Alone() {
    GifApiConverter* h = NewHandle();
    EXPECT_EQ(Start(h, dir_ / "alone.gif"), 1);
    GIFAPI_DeleteConverter(h);
    return ReadFileBytes(dir_ / "alone.gif");
  }

  gifapi::test::TempDir dir_;
  fs::path clip_;
};

// What the callback does, with the handle it does it to.
GifApiConverter* callbackHandle = nullptr;
std::atomic<int> callbackCalls{0};
fs::path nestedOutput;
struct Refusals {
  int32_t start = -1, busyCode = -1, option = -1, width = -1;
  size_t inputs = 0;
} refusals;

int32_t GIFAPI_CALL TryEverything(int32_t step, int32_t, int32_t progress, int32_t) {
  if (++callbackCalls == 1 || step != 0 || progress != 5) return 1;
  GifApiConverter* h = callbackHandle;
  refusals.start = Start(h, nestedOutput);
  refusals.busyCode = GIFAPIX_GetErrorCode(h);
  refusals.option = GIFAPIX_SetOption(h, GIFAPIX_OPTION_THREADS, 3);
  GIFAPI_SetWidth(h, 17);
  GIFAPI_SetCallback(h, nullptr);
  AddInput(h, nestedOutput);
  refusals.width = h->width;
  refusals.inputs = h->inputs.size();
  return 1;
}

int32_t GIFAPI_CALL DeleteAtFifth(int32_t, int32_t, int32_t progress, int32_t) {
  ++callbackCalls;
  if (progress == 5) GIFAPI_DeleteConverter(callbackHandle);
  return 1;
}

TEST_F(ConcurrentHandleUse, CallsFromTheCallbackAreRefusedAndTheConversionGoesOn) {
  const std::vector<uint8_t> alone = Alone();
  GifApiConverter* h = NewHandle();
  callbackHandle = h;
  callbackCalls = 0;
  nestedOutput = dir_ / "nested.gif";
  GIFAPI_SetCallback(h, TryEverything);
  EXPECT_EQ(Start(h, dir_ / "outer.gif"), 1);
  EXPECT_EQ(refusals.start, 0);
  EXPECT_EQ(refusals.busyCode, GIFAPIX_ERROR_BUSY);
  EXPECT_EQ(refusals.option, 0);
  EXPECT_EQ(refusals.width, 64);
  EXPECT_EQ(refusals.inputs, 1u);
  EXPECT_EQ(GIFAPIX_GetOption(h, GIFAPIX_OPTION_THREADS), 0);
  EXPECT_EQ(h->callback, TryEverything);
  EXPECT_EQ(GIFAPIX_GetErrorCode(h), GIFAPIX_ERROR_NONE);
  EXPECT_FALSE(fs::exists(nestedOutput));
  EXPECT_EQ(ReadFileBytes(dir_ / "outer.gif"), alone);
  // Afterwards the handle takes changes again.
  GIFAPI_SetWidth(h, 17);
  EXPECT_EQ(h->width, 17);
  GIFAPI_DeleteConverter(h);
}

TEST_F(ConcurrentHandleUse, DeletionFromTheCallbackStopsAndFreesOnReturn) {
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    GifApiConverter* h = NewHandle();
    GIFAPIX_SetOption(h, GIFAPIX_OPTION_THREADS, threads);
    callbackHandle = h;
    callbackCalls = 0;
    GIFAPI_SetCallback(h, DeleteAtFifth);
    EXPECT_EQ(Start(h, dir_ / "deleted.gif"), 0);
    // The host let go of the handle: it is not asked again.
    EXPECT_EQ(callbackCalls, 6);
    EXPECT_FALSE(fs::exists(dir_ / "deleted.gif"));
    EXPECT_FALSE(fs::exists(dir_ / "tempgif"));
  }
}

// The conversion waits at its third checkpoint of stage 0 until another
// thread has done what it does.
std::atomic<bool> paused{false}, released{false};
int32_t GIFAPI_CALL PauseAtThird(int32_t step, int32_t, int32_t progress, int32_t) {
  if (step == 0 && progress == 3) {
    paused = true;
    while (!released) std::this_thread::yield();
  }
  return 1;
}

template <typename F>
std::thread WhenPaused(F&& action) {
  paused = false;
  released = false;
  return std::thread([action] {
    while (!paused) std::this_thread::yield();
    action();
    released = true;
  });
}

TEST_F(ConcurrentHandleUse, DeletionAndInputsFromAnotherThread) {
  const std::vector<uint8_t> alone = Alone();
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // Inputs added and options set from another thread while it runs change
    // nothing of this conversion.
    GifApiConverter* h = NewHandle();
    GIFAPIX_SetOption(h, GIFAPIX_OPTION_THREADS, threads);
    GIFAPI_SetCallback(h, PauseAtThird);
    int32_t otherStart = -1;
    std::thread meddler = WhenPaused([&] {
      AddInput(h, clip_);
      GIFAPI_SetFPS(h, 3);
      otherStart = Start(h, dir_ / "other.gif");
    });
    EXPECT_EQ(Start(h, dir_ / "meddled.gif"), 1);
    meddler.join();
    EXPECT_EQ(otherStart, 0);
    EXPECT_EQ(h->inputs.size(), 1u);
    EXPECT_EQ(ReadFileBytes(dir_ / "meddled.gif"), alone);
    EXPECT_FALSE(fs::exists(dir_ / "other.gif"));
    GIFAPI_DeleteConverter(h);

    // A deletion from another thread stops it; the handle goes with the
    // return.
    h = NewHandle();
    GIFAPIX_SetOption(h, GIFAPIX_OPTION_THREADS, threads);
    GIFAPI_SetCallback(h, PauseAtThird);
    std::thread deleter = WhenPaused([h] { GIFAPI_DeleteConverter(h); });
    EXPECT_EQ(Start(h, dir_ / "deleted.gif"), 0);
    deleter.join();
    EXPECT_FALSE(fs::exists(dir_ / "deleted.gif"));
    EXPECT_FALSE(fs::exists(dir_ / "tempgif"));
  }
}

}  // namespace
