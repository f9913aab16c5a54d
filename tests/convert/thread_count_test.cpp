// GIFAPI_THREADS changes how a conversion is computed, never what it gives:
// the same GIF byte for byte and the same progress calls for every thread
// count, also when the host stops it half way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "common/thread_pool.h"
#include "common/video_fixtures.h"
#include "convert/test_host.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::U16;

struct Call {
  int32_t step, totalStep, progress, total;
  bool operator==(const Call&) const = default;
};

std::vector<Call>* gCalls = nullptr;
std::optional<Call> gStopAt;

int32_t GIFAPI_CALL Record(int32_t step, int32_t totalStep, int32_t progress, int32_t total) {
  const Call call{step, totalStep, progress, total};
  if (gCalls) gCalls->push_back(call);
  return gStopAt && *gStopAt == call ? 0 : 1;
}

void SetThreads(const char* value) {
#ifdef _WIN32
  _putenv_s("GIFAPI_THREADS", value ? value : "");
#else
  if (value) {
    setenv("GIFAPI_THREADS", value, 1);
  } else {
    unsetenv("GIFAPI_THREADS");
  }
#endif
}

// Smooth gradients with a seeded grain: tens of thousands of colours, so
// that the palette search has batches of colours to share out.
std::vector<uint8_t> Photo(int w, int h, uint32_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = static_cast<uint8_t>(x * 255 / (w - 1) + (state >> 28));
      q[1] = static_cast<uint8_t>(y * 255 / (h - 1) + ((state >> 24) & 15));
      q[2] = static_cast<uint8_t>((x + y + seed * 37) & 0xFF);
      q[3] = 255;
    }
  return p;
}

// The file name of sprite i: s<i>.png.
std::string SpriteName(int i) {
  std::string name = "s";
  name += std::to_string(i);
  name += ".png";
  return name;
}

class ThreadCountTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media = new test::TempDir;
    const fs::path stills = *media / "stills";
    fs::create_directories(stills);
    for (uint32_t i = 0; i < 6; ++i) {
      // One image of another size, and one file that is no image, in the
      // middle of the set.
      const int w = i == 3 ? 160 : 200, h = i == 3 ? 100 : 150;
      test::WritePng(stills / ("img" + std::to_string(i) + ".png"), w, h, Photo(w, h, i), false);
    }
    std::ofstream(stills / "img2b.png") << "not an image";
    // A sprite set: opaque and half-transparent pixels over a clear
    // background, moving from image to image.
    const fs::path sprites = *media / "sprites";
    fs::create_directories(sprites);
    for (int i = 0; i < 4; ++i) {
      std::vector<uint8_t> p = Photo(200, 150, static_cast<uint32_t>(i + 10));
      for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
          const int dx = x - 60 - 20 * i, dy = y - 75;
          const int d2 = dx * dx + dy * dy;
          p[(static_cast<size_t>(y) * 200 + x) * 4 + 3] = d2 < 900 ? 255 : (d2 < 1600 ? 100 : 0);
        }
      test::WritePng(sprites / SpriteName(i), 200, 150, p, true);
    }
    if (!test::FfmpegAvailable()) return;
    const std::string mp4 = test::Mp4VideoEncoder();
    auto clip = [](const std::string& name, const std::string& rate, const std::vector<std::string>& more) {
      std::vector<std::string> args = test::TestSource(320, 240, rate, 2.0);
      args.insert(args.end(), more.begin(), more.end());
      return test::MakeClip(*media / name, args);
    };
    // 4:2:0 is converted by the library itself, 4:4:4 by the reader; the
    // third is stored on its side.
    clipsMade = clip("yuv420.mp4", "30", {"-c:v", mp4, "-pix_fmt", "yuv420p"}) &&
                clip("yuv444.mp4", "60", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}) &&
                test::MakeClip(*media / "turned.mp4",
                               {"-i", (*media / "yuv420.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  }
  static void TearDownTestSuite() {
    delete media;
    media = nullptr;
    SetThreads(nullptr);
  }
  void TearDown() override {
    SetThreads(nullptr);
    gCalls = nullptr;
    gStopAt.reset();
  }

  struct Result {
    int32_t status = 0;
    std::vector<uint8_t> gif;
    std::vector<Call> calls;
  };
  // One conversion of `inputs` with GIFAPI_THREADS = `threads`.
  Result Convert(const std::vector<fs::path>& inputs, const char* threads,
                 const std::function<void(test::TestHost&)>& arrange) {
    SetThreads(threads);
    test::TempDir dir;
    test::TestHost host;
    for (const fs::path& p : inputs) {
      // Videos are staged beside themselves: each run gets its own copy.
      const fs::path copy = dir / p.filename().string();
      fs::copy_file(p, copy);
      host.inputs.push_back(U16(copy));
    }
    host.callback = Record;
    arrange(host);
    Result r;
    gCalls = &r.calls;
    testing::internal::CaptureStdout();
    r.status = host.Select(U16(dir / "out.gif"));
    host.converter.reset();  // a video's staging folder goes with it
    testing::internal::GetCapturedStdout();
    gCalls = nullptr;
    r.gif = test::ReadFileBytes(dir / "out.gif");
    EXPECT_FALSE(fs::exists(dir / "tempgif"));
    return r;
  }

  static inline test::TempDir* media = nullptr;
  static inline bool clipsMade = false;
};

TEST_F(ThreadCountTest, ThreadsFromEnvironmentTurnsThreadsOnOnlyAboveOne) {
  const struct {
    const char* value;
    int32_t threads;
  } cases[] = {{nullptr, 1},
               {"", 1},
               {"0", 1},
               {"1", 1},
               {"-3", 1},
               {"two", 1},
               {"4x", 1},
               {" 4", 1},
               {"2", 2},
               {"8", 8},
               {"100000", kMaxThreads}};
  for (const auto& c : cases) {
    SetThreads(c.value);
    EXPECT_EQ(ThreadsFromEnvironment(), c.threads) << (c.value ? c.value : "unset");
  }
}

TEST_F(ThreadCountTest, SameGifAndCallsForEveryThreadCount) {
  std::vector<fs::path> stills;
  for (const char* name : {"img0", "img1", "img2", "img2b", "img3", "img4", "img5"})
    stills.push_back(*media / "stills" / (std::string(name) + ".png"));
  std::vector<fs::path> sprites;
  for (int i = 0; i < 4; ++i) sprites.push_back(*media / "sprites" / SpriteName(i));
  const struct {
    const char* name;
    bool video;
    std::vector<fs::path> inputs;
    std::function<void(test::TestHost&)> arrange;
  } cases[] = {
      {"stills scaled", false, stills, [](test::TestHost& h) { h.width = 120; }},
      {"stills at their own size", false, stills, [](test::TestHost& h) { h.keepSize = true; }},
      {"transparent stills scaled", false, sprites, [](test::TestHost& h) { h.width = 160; }},
      {"transparent stills at their own size", false, sprites, [](test::TestHost& h) { h.keepSize = true; }},
      {"stills optimized, lossy, 16 colours", false, stills,
       [](test::TestHost& h) {
         h.width = 120;
         h.lossy = 60;
         h.colors = 16;
       }},
      {"transparent stills optimized", false, sprites,
       [](test::TestHost& h) {
         h.width = 160;
         h.optimize = true;
       }},
      {"stills, stopped while encoding", false, stills,
       [](test::TestHost& h) {
         h.width = 100;
         gStopAt = Call{1, 2, 4, 7};
       }},
      {"video scaled", true, {*media / "yuv420.mp4"}, [](test::TestHost& h) { h.width = 160; }},
      {"video, every frame kept",
       true,
       {*media / "yuv420.mp4"},
       [](test::TestHost& h) {
         h.keepFrames = true;
         h.width = 200;
       }},
      {"video 4:4:4, blended",
       true,
       {*media / "yuv444.mp4"},
       [](test::TestHost& h) {
         h.frameBlend = true;
         h.width = 160;
       }},
      {"video at a rate above its own",
       true,
       {*media / "yuv420.mp4"},
       [](test::TestHost& h) {
         h.fps = 50;
         h.width = 160;
       }},
      {"video optimized and lossy",
       true,
       {*media / "yuv420.mp4"},
       [](test::TestHost& h) {
         h.width = 160;
         h.lossy = 30;
       }},
      {"video turned upright", true, {*media / "turned.mp4"}, [](test::TestHost& h) { h.width = 100; }},
      {"video 4:4:4 at its own size", true, {*media / "yuv444.mp4"}, [](test::TestHost& h) { h.keepSize = true; }},
      {"video, stopped while reading",
       true,
       {*media / "yuv420.mp4"},
       [](test::TestHost& h) {
         h.width = 160;
         gStopAt = Call{0, 2, 40, 60};
       }},
      {"video, stopped while encoding",
       true,
       {*media / "yuv420.mp4"},
       [](test::TestHost& h) {
         h.width = 160;
         gStopAt = Call{1, 2, 25, 40};
       }},
  };
  for (const auto& c : cases) {
    if (c.video && !clipsMade) continue;
    const Result one = Convert(c.inputs, nullptr, c.arrange);
    const bool stopped = std::string(c.name).find("stopped") != std::string::npos;
    EXPECT_EQ(one.status, stopped ? 0 : 1) << c.name;
    if (!stopped) {
      EXPECT_GT(one.gif.size(), 1000u) << c.name;
    }
    for (const char* threads : {"2", "8"}) {
      const Result many = Convert(c.inputs, threads, c.arrange);
      EXPECT_EQ(many.status, one.status) << c.name << ", " << threads << " threads";
      EXPECT_TRUE(many.gif == one.gif) << c.name << ", " << threads << " threads";
      EXPECT_TRUE(many.calls == one.calls) << c.name << ", " << threads << " threads";
    }
  }
  if (!clipsMade) GTEST_SKIP() << "no ffmpeg: stills only";
}

}  // namespace
}  // namespace gifapi
