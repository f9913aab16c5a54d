// The size options: an optimized GIF shows exactly the pictures of the plain
// one for exactly as long, in no more bytes; fewer colours give a palette of
// that many entries (counting the transparent index); a size limit steps down
// to fewer colours within the one conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/shown_pictures.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "convert/conversion_switches.h"
#include "convert/test_host.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::U16;

// A picture panning to the right over a still background, with an
// alpha-cut shape when `sprite` (a transparent GIF).
std::vector<uint8_t> Scene(int w, int h, int shift, bool sprite) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      const bool moving = x > w / 3;
      const int u = moving ? x + shift : x;
      q[0] = static_cast<uint8_t>(u * 3 + y);
      q[1] = static_cast<uint8_t>((u / 8 + y / 8) % 2 ? 200 : 40);
      q[2] = static_cast<uint8_t>(y * 2);
      const int dx = x - 40 - 5 * shift, dy = y - 30;
      q[3] = !sprite || dx * dx + dy * dy < 500 ? 255 : 0;
    }
  return p;
}

// A test-source clip, false without ffmpeg.
bool MakeTestClip(const fs::path& path, int width, int height, const char* rate, double seconds) {
  if (!test::FfmpegAvailable()) return false;
  std::vector<std::string> args = test::TestSource(width, height, rate, seconds);
  args.insert(args.end(), {"-c:v", test::Mp4VideoEncoder(), "-pix_fmt", "yuv420p"});
  return test::MakeClip(path, args);
}

std::optional<test::GifImage> Convert(const std::vector<fs::path>& inputs, const fs::path& out,
                                      void (*arrange)(test::TestHost&)) {
  test::TestHost host;
  for (const fs::path& p : inputs) host.inputs.push_back(U16(p));
  host.width = 96;
  arrange(host);
  testing::internal::CaptureStdout();
  const int32_t ok = host.Select(U16(out));
  host.converter.reset();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok, 1) << host.lastStatus.message();
  return test::ReadGif(out);
}

TEST(OptimizedOutput, ShowsThePlainGifsPicturesForAsLongInFewerBytes) {
  test::TempDir dir;
  std::vector<fs::path> opaque, sprites;
  for (int i = 0; i < 6; ++i) {
    // The fourth image repeats the third: a frame that shows nothing new.
    const int shift = i == 3 ? 2 : i;
    const std::string number = std::to_string(i);
    opaque.push_back(dir / ("o" + number + ".png"));
    test::WritePng(opaque.back(), 120, 80, Scene(120, 80, shift, false), false);
    sprites.push_back(dir / ("s" + number + ".png"));
    test::WritePng(sprites.back(), 120, 80, Scene(120, 80, shift, true), true);
  }
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
  };
  std::vector<Case> cases = {{"opaque stills", opaque}, {"transparent stills", sprites}};
  if (MakeTestClip(dir / "clip.mp4", 160, 120, "25", 1.0)) cases.push_back({"video", {dir / "clip.mp4"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plain = Convert(c.inputs, dir / "plain.gif", [](test::TestHost&) {});
    const auto optimized = Convert(c.inputs, dir / "optimized.gif", [](test::TestHost& h) { h.optimize = true; });
    ASSERT_TRUE(plain && optimized);
    EXPECT_EQ(optimized->loopCount, plain->loopCount);
    EXPECT_EQ(optimized->width, plain->width);
    EXPECT_EQ(optimized->height, plain->height);
    const std::vector<test::ShownPicture> a = test::ShownPictures(*plain), b = test::ShownPictures(*optimized);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].delay, b[i].delay) << i;
      EXPECT_TRUE(a[i].rgba == b[i].rgba) << i;
    }
    EXPECT_LE(fs::file_size(dir / "optimized.gif"), fs::file_size(dir / "plain.gif"));
    // The opaque frames' repeat is merged into the delay before it.
    if (std::string(c.name) != "transparent stills") {
      EXPECT_LT(fs::file_size(dir / "optimized.gif"), fs::file_size(dir / "plain.gif"));
    }
  }
}

TEST(OptimizedOutput, FewerColoursGiveThatManyTableEntries) {
  test::TempDir dir;
  const fs::path input = dir / "in.png";
  test::WritePng(input, 120, 80, Scene(120, 80, 0, false), false);
  for (const int colors : {2, 16, 100}) {
    for (const bool optimize : {false, true}) {
      std::optional<test::GifImage> few;
      {
        test::TestHost host;
        host.inputs.push_back(U16(input));
        host.width = 96;
        host.colors = colors;
        host.optimize = optimize;
        ASSERT_EQ(host.Select(U16(dir / "few.gif")), 1);
        host.converter.reset();
        few = test::ReadGif(dir / "few.gif");
      }
      ASSERT_TRUE(few);
      std::set<uint8_t> used(few->frames[0].indices.begin(), few->frames[0].indices.end());
      EXPECT_LE(used.size(), static_cast<size_t>(colors - 1)) << colors;
      EXPECT_GT(used.size(), static_cast<size_t>(colors / 2 - 1)) << colors;
      if (optimize) {
        size_t table = 2;
        while (table < static_cast<size_t>(colors)) table *= 2;
        EXPECT_EQ(few->globalColors.size(), table) << colors;
        EXPECT_EQ(*few->frames[0].transparentIndex, static_cast<int>(table - 1)) << colors;
      } else {
        EXPECT_EQ(few->globalColors.size(), 256u);
      }
    }
  }
}

// One conversion of `inputs` at 120 px on `threads` threads; its status, and
// the GIF's bytes with the lossy level and table entries it kept.
struct Limited {
  Status status;
  std::vector<uint8_t> bytes;
  int lossyKept = -1;
  int32_t colorsKept = 0;
};

Limited ConvertLimited(const std::vector<fs::path>& inputs, const fs::path& out, int32_t threads,
                       const std::function<void(test::TestHost&)>& arrange) {
  test::TestHost host;
  for (const fs::path& p : inputs) host.inputs.push_back(U16(p));
  host.width = 120;
  arrange(host);
  ResolveSwitches(host, threads, 0);
  Limited r;
  r.status = RunConversion(host.inputs, host.converter, U16(out), host, host, host.pool);
  r.lossyKept = host.converter->LossyKept();
  r.colorsKept = host.converter->ColorsKept();
  host.converter.reset();
  if (r.status.ok()) r.bytes = test::ReadFileBytes(out);
  return r;
}

// Between the heaviest level's bytes at 128 and at 256 entries, the limit is
// met only by fewer colours: the one conversion searches them from its own
// histogram and writes its frames again, and keeps exactly the GIF a
// conversion asked for 128 entries keeps, for any thread count. Without a
// step allowed, or far over the limit, it fails as before.
TEST(OptimizedOutput, SizeLimitStepsDownToFewerColoursFromTheFramesRead) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<fs::path> inputs;
  };
  std::vector<Case> cases;
  std::vector<fs::path> stills;
  for (int i = 0; i < 8; ++i) {
    const std::string number = std::to_string(i);
    stills.push_back(dir / ("s" + number + ".png"));
    test::WritePng(stills.back(), 240, 160, Scene(240, 160, 3 * i, false), false);
  }
  cases.push_back({"stills", stills});
  if (MakeTestClip(dir / "clip.mp4", 240, 160, "20", 1.5)) cases.push_back({"video", {dir / "clip.mp4"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / "out.gif";
    auto heaviest = [&](int32_t colors) {
      return ConvertLimited(c.inputs, out, 1,
                            [&](test::TestHost& h) {
                              h.lossy = 200;
                              h.colors = colors;
                            })
          .bytes.size();
    };
    const size_t at256 = heaviest(256), at128 = heaviest(128);
    const auto limitKiB = static_cast<int32_t>((at128 + at256) / 2 / 1024);
    ASSERT_LT(at128, size_t(limitKiB) * 1024);
    ASSERT_GT(at256, size_t(limitKiB) * 1024);
    ASSERT_LE(at256 * 2, size_t(limitKiB) * 1024 * 3) << "the limit is too far for a step";
    auto limited = [&](int32_t colors, int32_t minColors, int32_t kib) {
      return [=](test::TestHost& h) {
        h.maxKiB = kib;
        h.colors = colors;
        h.minColors = minColors;
      };
    };

    const Limited asked = ConvertLimited(c.inputs, out, 1, limited(128, 0, limitKiB));
    ASSERT_TRUE(asked.status.ok()) << asked.status.message();
    for (const int32_t threads : {1, 3}) {
      SCOPED_TRACE(threads);
      const Limited stepped = ConvertLimited(c.inputs, out, threads, limited(256, 64, limitKiB));
      ASSERT_TRUE(stepped.status.ok()) << stepped.status.message();
      EXPECT_EQ(stepped.colorsKept, 128);
      EXPECT_EQ(stepped.lossyKept, asked.lossyKept);
      EXPECT_TRUE(stepped.bytes == asked.bytes);
    }
    // Nothing of the tries is left beside the GIF.
    size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
      files += e.is_regular_file() && e.path().extension() == ".gif";
    }
    EXPECT_EQ(files, 1u);

    const Limited unstepped = ConvertLimited(c.inputs, out, 1, limited(256, 0, limitKiB));
    EXPECT_EQ(unstepped.status.code(), ErrorCode::kOverSizeLimit);
    EXPECT_EQ(unstepped.colorsKept, 256);
    const Limited far = ConvertLimited(c.inputs, out, 1, limited(256, 2, static_cast<int32_t>(at256 / 1024 / 2)));
    EXPECT_EQ(far.status.code(), ErrorCode::kOverSizeLimit);
    EXPECT_EQ(far.colorsKept, 256);

#ifndef _WIN32  // no FIFOs there
    // A pipe keeps what it was given: it gets one GIF, not one per step
    // (the heaviest level alone goes to a pipe, near enough for a step).
    const fs::path pipe = dir / "pipe.gif";
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<uint8_t> piped;
    std::thread reader([&] { piped = test::ReadFileBytes(pipe); });
    const Limited toPipe = ConvertLimited(c.inputs, pipe, 1, [&](test::TestHost& h) {
      limited(256, 64, limitKiB)(h);
      h.lossy = 200;
    });
    reader.join();
    EXPECT_EQ(toPipe.status.code(), ErrorCode::kOverSizeLimit);
    const std::string head = "GIF89a";
    EXPECT_EQ(std::search(piped.begin() + 1, piped.end(), head.begin(), head.end()), piped.end());
#endif
  }
}

}  // namespace
}  // namespace gifapi
