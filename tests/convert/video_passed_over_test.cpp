// The FFmpeg reader converts a frame only when the reading stage asks for its
// pixels, so the frames a lower output rate passes over are never converted:
// the GIF is the same as when every decoded frame is converted as it is read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/test_paths.h"
#include "common/thread_pool.h"
#include "common/video_fixtures.h"
#include "convert/test_host.h"
#include "convert/video_to_gif.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using platform::SampleRead;
using test::U16;

// The FFmpeg reader, counting the samples it reads and the ones converted;
// `eager` keeps it from deferring, so that it converts each as it reads it.
class CountingReader final : public platform::VideoReader {
 public:
  CountingReader(std::unique_ptr<platform::VideoReader> inner, bool eager, int& samples, int& converted)
      : inner_(std::move(inner)), eager_(eager), samples_(samples), converted_(converted) {}

  Status SetStreamSelection(uint32_t stream, bool selected) override {
    return inner_->SetStreamSelection(stream, selected);
  }
  Status GetNativeMajorType(uint32_t stream, platform::MajorType& major) override {
    return inner_->GetNativeMajorType(stream, major);
  }
  Status SetOutputSubtype(uint32_t stream, platform::VideoSubtype subtype) override {
    return inner_->SetOutputSubtype(stream, subtype);
  }
  Status GetCurrentFormat(uint32_t& width, uint32_t& height, uint32_t& num, uint32_t& den) override {
    return inner_->GetCurrentFormat(width, height, num, den);
  }
  Status GetDuration(int64_t& duration) override { return inner_->GetDuration(duration); }
  Status SetCurrentPosition(int64_t time) override { return inner_->SetCurrentPosition(time); }
  Orientation GetOrientation() const override { return inner_->GetOrientation(); }
  Status ReadSample(SampleRead& read) override {
    GIFAPI_RETURN_IF_ERROR(inner_->ReadSample(read));
    if (read.hasSample) ++samples_;
    if (read.hasSample && !read.bufferDeferred) ++converted_;
    return Status::Ok();
  }
  void DeferBuffers() override {
    if (!eager_) inner_->DeferBuffers();
  }
  void FetchBuffer(SampleRead& read) override {
    if (read.bufferDeferred) ++converted_;
    inner_->FetchBuffer(read);
  }

 private:
  std::unique_ptr<platform::VideoReader> inner_;
  bool eager_;
  int& samples_;
  int& converted_;
};

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The GIF of `clip`; `samples` and `converted` count what the reader did.
std::vector<char> Convert(const fs::path& clip, const test::TestHost& settings, ThreadPool* pool, bool eager,
                          int& samples, int& converted) {
  samples = converted = 0;
  VideoToGif q([&](const std::u16string& path, std::unique_ptr<platform::VideoReader>& reader) {
    std::unique_ptr<platform::VideoReader> inner;
    GIFAPI_RETURN_IF_ERROR(platform::CreateVideoReader(path, inner));
    reader = std::make_unique<CountingReader>(std::move(inner), eager, samples, converted);
    return Status::Ok();
  });
  const fs::path out = clip.parent_path() / "out.gif";
  test::TestHost progress;
  testing::internal::CaptureStdout();
  Status status = q.OpenVideo(U16(clip));
  if (status.ok()) status = q.Convert(U16(out), settings, progress, pool);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(status.ok()) << status.message();
  return Bytes(out);
}

TEST(VideoPassedOver, SameGifAsWhenEveryFrameIsConverted) {
  GIFAPI_REQUIRE_FFMPEG();
  const test::TempDir dir;
  const std::string mp4 = test::Mp4VideoEncoder();
  const auto clip = [&](const std::string& name, const std::string& rate, const std::vector<std::string>& more) {
    auto args = test::TestSource(64, 48, rate, 1.5);
    args.insert(args.end(), {"-c:v", mp4});
    args.insert(args.end(), more.begin(), more.end());
    return test::MakeClip(dir / name, args);
  };
  // The decoder's planes as they are, libswscale's RGB for a BT.709 clip,
  // and the HDR tone map, whose peak the first frame fixes.
  std::vector<std::string> clipNames = {"planes.mp4", "bt709.mp4"};
  ASSERT_TRUE(clip("planes.mp4", "60", {"-pix_fmt", "yuv420p"}) &&
              clip("bt709.mp4", "50", {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709"}));
  if (mp4 == "libx264" && clip("pq.mp4", "60",
                               {"-pix_fmt", "yuv420p10le", "-color_trc", "smpte2084", "-colorspace", "bt2020nc",
                                "-color_primaries", "bt2020"})) {
    clipNames.emplace_back("pq.mp4");
  }
  const struct {
    const char* name;
    void (*arrange)(test::TestHost&);
    bool passesOver;  // the plain sampled mode drops frames of a 50 or 60 fps clip
  } kOptions[] = {
      {"defaults", [](test::TestHost&) {}, true},
      {"7 fps", [](test::TestHost& h) { h.fps = 7; }, true},
      {"a span", [](test::TestHost& h) { h.edit.startMs = 500, h.edit.durationMs = 700; }, true},
      {"every frame", [](test::TestHost& h) { h.keepFrames = true; }, false},
  };
  ThreadPool three(3);
  for (const std::string& clip : clipNames) {
    for (const auto& o : kOptions) {
      for (ThreadPool* pool : {static_cast<ThreadPool*>(nullptr), &three}) {
        SCOPED_TRACE(clip + ", " + o.name + (pool ? ", 3 threads" : ", 1 thread"));
        test::TestHost settings;
        settings.keepSize = true;
        o.arrange(settings);
        int samples = 0, converted = 0, eagerSamples = 0, eagerConverted = 0;
        const std::vector<char> deferred = Convert(dir / clip, settings, pool, false, samples, converted);
        const std::vector<char> eager = Convert(dir / clip, settings, pool, true, eagerSamples, eagerConverted);
        ASSERT_FALSE(eager.empty());
        EXPECT_TRUE(deferred == eager) << "the GIFs differ";
        EXPECT_EQ(samples, eagerSamples);
        EXPECT_EQ(eagerConverted, eagerSamples);
        if (o.passesOver) {
          EXPECT_LT(converted * 2, samples) << converted << " of " << samples << " converted";
        } else {
          EXPECT_EQ(converted, samples);
        }
      }
    }
  }
}

}  // namespace
}  // namespace gifapi
