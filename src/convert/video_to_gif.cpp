#include "convert/video_to_gif.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/scope_exit.h"
#include "common/time_units.h"
#include "convert/encode_ahead.h"
#include "gif/delay_clock.h"
#include "gif/frame_encoder.h"
#include "platform/file_system.h"
#include "platform/platform_services.h"
#include "quant/build_palette.h"
#include "source/load_image_file.h"

namespace gifapi {
namespace {

// The reading stage's view of the conversion: options read at each use, and
// the conversion's checkpoint.
class ConversionHost final : public VideoHost {
 public:
  ConversionHost(const ConversionSettings& settings, ProgressSink& progress)
      : settings_(settings), progress_(progress) {}
  bool Checkpoint(int32_t step, int32_t totalStep, int32_t progress, int32_t total) override {
    return progress_.ReportProgress(step, totalStep, progress, total);
  }
  FrameOptions Options() const override {
    FrameOptions options;
    options.inputFps = settings_.inputFps;
    options.frameBlend = settings_.frameBlend;
    options.inputWidth = settings_.inputWidth;
    options.width = settings_.width;
    options.scaleMode = EffectiveScaleMode(settings_);
    return options;
  }

 private:
  const ConversionSettings& settings_;
  ProgressSink& progress_;
};

// Frames loaded or encoded ahead of the writer: at most two beyond one per
// thread, and no more than fit 24 MiB at some 12 bytes a pixel (the frame,
// its indices and its dithering planes), at least 2.
constexpr size_t kEncodeWindowSpare = 2;
constexpr int64_t kEncodeBudgetBytes = int64_t{24} << 20;
constexpr int64_t kEncodeBytesPerPixel = 12;

size_t EncodeWindow(const ThreadPool& pool, const OutputSize& size) {
  const int64_t fit = kEncodeBudgetBytes / std::max<int64_t>(size.width * size.height * kEncodeBytesPerPixel, 1);
  return std::clamp<size_t>(static_cast<size_t>(fit), 2, static_cast<size_t>(pool.Threads()) + kEncodeWindowSpare);
}

// A size the GIF screen and every frame buffer can hold.
bool OutputSizeIsSound(const OutputSize& size) {
  return SizeIsAllowed(size.width, size.height) && size.width <= kMaxGifSide && size.height <= kMaxGifSide;
}

}  // namespace

VideoToGif::VideoToGif() : VideoToGif(platform::CreateVideoReader) {}

VideoToGif::VideoToGif(VideoReaderFactory createReader)
    : pipeline(staging, *weightTable), createReader_(std::move(createReader)) {}

// A converter opened but never run still owns its staging folder.
VideoToGif::~VideoToGif() { staging.CleanupStaging(); }

Status VideoToGif::OpenVideo(const std::u16string& path) {
  const Status opened = source.OpenVideo(path, createReader_, staging);
  opened_ = opened.ok();
  return opened;
}

int32_t VideoToGif::Convert(const std::u16string& path, const ConversionSettings& settings, ProgressSink& progress) {
  outputPath = path;
  pipeline.durations.clear();
  // On every way out, an exception included, the output is closed and
  // nothing staged outlives the conversion.
  const ScopeExit cleanUp([this] {
    (void)writer.Close();
    staging.CleanupStaging();
  });
  bool completed = false;
  {
    // Joined before the output is closed, on every path.
    std::optional<ThreadPool> pool;
    if (settings.threads > 1) pool.emplace(settings.threads);
    completed = RunStages(settings, progress, pool ? &*pool : nullptr);
  }
  // A failed write removes the incomplete output here.
  return writer.Close().ok() && completed ? 1 : 0;
}

bool VideoToGif::RunStages(const ConversionSettings& settings, ProgressSink& progress, ThreadPool* pool) {
  if (settings.fps <= 0 || !opened_ || !weightTable) return false;
  pipeline.frameInterval = kTicksPerSecond / settings.fps;

  ConversionHost host(settings, progress);
  uint32_t frameWidth = 0, frameHeight = 0;
  source.GetUprightFormat(frameWidth, frameHeight);
  // Refused before anything is read: a size no frame buffer or GIF screen
  // can hold.
  if (!OutputSizeIsSound(ChooseOutputSize(host.Options(), frameWidth, frameHeight))) return false;

  if (pool) {
    StageAhead ahead(*pool, staging, *weightTable);
    pipeline.ahead = &ahead;
    const ScopeExit detach([this] { pipeline.ahead = nullptr; });
    if (!source.ProcessSamples(host, pipeline).ok()) return false;
    if (!ahead.Finish()) return false;
    platform::ReleaseFreeMemory();
  } else if (!source.ProcessSamples(host, pipeline).ok()) {
    return false;
  }
  // Decoders refuse a GIF without an image; a stream that showed no frame at
  // all has nothing to give.
  if (staging.tempFiles.empty()) return false;

  source.GetUprightFormat(frameWidth, frameHeight);
  const OutputSize size = ChooseOutputSize(host.Options(), frameWidth, frameHeight);
  if (!OutputSizeIsSound(size)) return false;

  ColormapPtr palette = BuildPalette(std::move(weightTable), pool);
  if (pool) platform::ReleaseFreeMemory();
  if (!OpenOutput(outputPath, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height), *palette,
                  settings.loop & 0xFFFF)
           .ok()) {
    return false;
  }

  const std::vector<std::u16string>& files = staging.tempFiles;
  const auto count = static_cast<int32_t>(files.size());
  int64_t duration = pipeline.frameInterval;
  DelayClock clock;
  ArgbBuffer previous;
  bool stopped = false;
  if (pool) {
    // The same frames, loaded and encoded ahead on the pool; files are
    // deleted and frames written here, in order.
    EncodeAhead ahead(pool, static_cast<size_t>(count), EncodeWindow(*pool, size),
                      [&files](size_t i, ArgbBuffer& frame) { return LoadImageFile(files[i], frame).ok(); },
                      LoadsOnAnyThread(), *palette, {writer.ScreenWidth(), writer.ScreenHeight()});
    for (int32_t i = 0; i < count; ++i) {
      if (!progress.ReportProgress(1, 2, i, count)) {
        stopped = true;
        break;
      }
      if (static_cast<size_t>(i) < pipeline.durations.size()) duration = pipeline.durations[static_cast<size_t>(i)];
      Status written;
      if (std::optional<PreparedFrame> frame = ahead.Take(static_cast<size_t>(i))) {
        frame->delay = clock.Next(duration);
        if (writer.IsOpen()) written = PutPreparedFrame(writer, *frame);
      }
      staging.DeleteStagedFile(static_cast<size_t>(i));
      if (!written.ok()) break;
    }
  }
  for (int32_t i = pool ? count : 0; i < count; ++i) {
    if (!progress.ReportProgress(1, 2, i, count)) {
      stopped = true;
      break;
    }
    if (static_cast<size_t>(i) < pipeline.durations.size()) duration = pipeline.durations[static_cast<size_t>(i)];
    ArgbBuffer current;
    Status written;
    if (LoadImageFile(files[static_cast<size_t>(i)], current).ok()) {
      written = WriteFrame(current, previous, DelayClock::DurationOf(clock.Next(duration)), *palette);
      previous = std::move(current);
    }
    staging.DeleteStagedFile(static_cast<size_t>(i));
    if (!written.ok()) break;
  }
  previous.Reset();
  FreeColormap(std::move(palette));
  // A failed write removes the incomplete output here.
  if (!writer.Close().ok()) return false;
  return !stopped;
}

}  // namespace gifapi
