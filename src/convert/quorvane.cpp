#include "convert/quorvane.h"

#include <optional>
#include <utility>

#include "convert/encode_ahead.h"
#include "gif/frame_encoder.h"
#include "platform/file_system.h"
#include "platform/platform_services.h"
#include "quant/build_palette.h"
#include "source/load_image_file.h"

namespace gifapi {
namespace {

// Frames loaded or encoded ahead of the writer beyond one per thread: staged
// frames are small beside the histogram table.
constexpr size_t kEncodeWindowSpare = 2;

// The reading stage's view of the handle: options read at each use, and the
// shared checkpoint.
class HandleHost final : public VideoHost {
 public:
  explicit HandleHost(ConverterHandle& handle) : handle_(handle) {}
  bool Checkpoint(int32_t step, int32_t totalStep, int32_t progress, int32_t total) override {
    return ReportProgress(handle_, step, totalStep, progress, total);
  }
  FrameOptions Options() const override {
    FrameOptions options;
    options.inputFps = handle_.inputFps;
    options.frameBlend = handle_.frameBlend;
    options.inputWidth = handle_.inputWidth;
    options.width = handle_.width;
    options.scaleMode = EffectiveScaleMode(handle_);
    return options;
  }

 private:
  ConverterHandle& handle_;
};

// A size the GIF screen and every frame buffer can hold.
bool OutputSizeIsSound(const OutputSize& size) {
  return SizeIsAllowed(size.width, size.height) && size.width <= kMaxGifSide && size.height <= kMaxGifSide;
}

}  // namespace

Quorvane::Quorvane() : Quorvane(platform::CreateVideoReader) {}

Quorvane::Quorvane(VideoReaderFactory createReader)
    : timing(staging, *weightTable), createReader_(std::move(createReader)) {}

Quorvane::~Quorvane() {
  staging.CleanupStaging();
  source.reader.reset();
  timing.blendBuffer.Reset();
  timing.durations.clear();
  staging.tempFiles.clear();
  staging.tempFolder.clear();
  source.inputPath.clear();
  outputPath.clear();
}

bool Quorvane::OpenVideo(const std::u16string& path) {
  opened_ = source.OpenVideo(path, createReader_, staging);
  return opened_;
}

int32_t Quorvane::Convert(const std::u16string& path, ConverterHandle& convertHandle) {
  outputPath = path;
  timing.durations.clear();
  handle = &convertHandle;
  // Joined when Convert returns, on every path.
  std::optional<ThreadPool> pool;
  if (const int32_t threads = ThreadsFromEnvironment(); threads > 1) pool.emplace(threads);
  pool_ = pool ? &*pool : nullptr;
  bool completed = false;
  try {
    completed = RunStages();
  } catch (...) {
    pool_ = nullptr;
    // The export boundary turns this into a failed conversion; nothing staged
    // may outlive it.
    writer.Close();
    staging.CleanupStaging();
    throw;
  }
  pool_ = nullptr;
  writer.Close();
  staging.CleanupStaging();
  return completed ? 1 : 0;
}

bool Quorvane::RunStages() {
  ConverterHandle& h = *handle;
  if (h.fps <= 0 || !opened_) return false;
  timing.frameInterval = static_cast<int64_t>(10'000'000 / h.fps);

  HandleHost host(h);
  uint32_t frameWidth = 0, frameHeight = 0;
  source.GetVideoFormat(frameWidth, frameHeight);
  // Refused before anything is read: a size no frame buffer or GIF screen
  // can hold.
  if (!OutputSizeIsSound(ChooseOutputSize(host.Options(), frameWidth, frameHeight))) return false;

  if (pool_) {
    StageAhead ahead(*pool_, staging, *weightTable);
    timing.ahead = &ahead;
    struct Detach {
      FrameTiming& timing;
      ~Detach() { timing.ahead = nullptr; }
    } detach{timing};
    if (source.ProcessSamples(host, timing) < 0) return false;
    ahead.Finish();
    platform::ReleaseFreeMemory();
  } else if (source.ProcessSamples(host, timing) < 0) {
    return false;
  }

  source.GetVideoFormat(frameWidth, frameHeight);
  const OutputSize size = ChooseOutputSize(host.Options(), frameWidth, frameHeight);
  if (!OutputSizeIsSound(size)) return false;

  ColormapPtr palette = BuildPalette(*weightTable, pool_);
  if (pool_) platform::ReleaseFreeMemory();
  if (!OpenOutput(outputPath, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height), *palette,
                  h.loop & 0xFFFF)) {
    return false;
  }

  const std::vector<std::u16string>& files = staging.tempFiles;
  const auto count = static_cast<int32_t>(files.size());
  int64_t duration = timing.frameInterval;
  ArgbBuffer previous;
  bool stopped = false;
  if (pool_) {
    // The same frames, loaded and encoded ahead on the pool; files are
    // deleted and frames written here, in order.
    EncodeAhead ahead(
        pool_, static_cast<size_t>(count), static_cast<size_t>(pool_->Threads()) + kEncodeWindowSpare,
        [&files](size_t i, ArgbBuffer& frame) { return LoadImageFile(files[i], frame); }, LoadsOnAnyThread(),
        *palette, {writer.ScreenWidth(), writer.ScreenHeight()});
    for (int32_t i = 0; i < count; ++i) {
      if (!ReportProgress(h, 1, 2, i, count)) {
        stopped = true;
        break;
      }
      if (static_cast<size_t>(i) < timing.durations.size()) duration = timing.durations[static_cast<size_t>(i)];
      if (std::optional<PreparedFrame> frame = ahead.Take(static_cast<size_t>(i)); frame && writer.IsOpen()) {
        frame->delay = DelayOf(duration);
        PutPreparedFrame(writer, *frame);
      }
      staging.DeleteStagedFile(static_cast<size_t>(i));
    }
  }
  for (int32_t i = pool_ ? count : 0; i < count; ++i) {
    if (!ReportProgress(h, 1, 2, i, count)) {
      stopped = true;
      break;
    }
    if (static_cast<size_t>(i) < timing.durations.size()) duration = timing.durations[static_cast<size_t>(i)];
    ArgbBuffer current;
    if (LoadImageFile(files[static_cast<size_t>(i)], current)) {
      WriteFrame(current, previous, duration, *palette);
      previous = std::move(current);
    }
    staging.DeleteStagedFile(static_cast<size_t>(i));
  }
  previous.Reset();
  FreeColormap(std::move(palette));
  writer.Close();
  return !stopped;
}

}  // namespace gifapi
