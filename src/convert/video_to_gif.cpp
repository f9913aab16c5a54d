#include "convert/video_to_gif.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/scope_exit.h"
#include "common/time_units.h"
#include "convert/conversion_status.h"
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
    if (!progress_.ReportProgress(step, totalStep, progress, total)) stopped_ = true;
    return !stopped_;
  }
  bool Stopped() const { return stopped_; }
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
  bool stopped_ = false;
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

// Why the conversion fails when a staged frame cannot be read back; the
// output begun goes as on a failed write.
Status StagedFrameLost(const Status& read, GifWriter& writer) {
  writer.Abandon();
  if (read.code() == ErrorCode::kOutOfMemory) return read;
  return Status(ErrorCode::kNoRoomToStage, read.message());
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
  openStatus_ = source.OpenVideo(path, createReader_, staging);
  opened_ = openStatus_.ok();
  return openStatus_;
}

Status VideoToGif::Convert(const std::u16string& path, const ConversionSettings& settings, ProgressSink& progress,
                           ThreadPool* pool) {
  outputPath = path;
  pipeline.durations.clear();
  // On every way out, an exception included, the output is closed and
  // nothing staged outlives the conversion.
  const ScopeExit cleanUp([this] {
    (void)writer.Close();
    staging.CleanupStaging();
  });
  const Status status = RunStages(settings, progress, pool);
  // A failed write removes the incomplete output here.
  const Status closed = writer.Close();
  return status.ok() ? closed : status;
}

Status VideoToGif::RunStages(const ConversionSettings& settings, ProgressSink& progress, ThreadPool* pool) {
  if (settings.fps <= 0) return Status(ErrorCode::kInvalidArgument, "the frame rate is not positive");
  if (!opened_) return openStatus_;
  if (!weightTable) return Status(ErrorCode::kInvalidArgument, "a converter converts once");
  pipeline.frameInterval = kTicksPerSecond / settings.fps;

  ConversionHost host(settings, progress);
  uint32_t frameWidth = 0, frameHeight = 0;
  source.GetUprightFormat(frameWidth, frameHeight);
  // Refused before anything is read: a size no frame buffer or GIF screen
  // can hold.
  if (!OutputSizeIsSound(ChooseOutputSize(host.Options(), frameWidth, frameHeight))) return OutputTooLarge();

  // The staging store knows why a frame could not be staged (with the
  // system's error); a read that failed is the video's.
  const auto stagingFailure = [&] {
    const Status& failure = staging.StagingFailure();
    return failure.ok() ? Status(ErrorCode::kNoRoomToStage, "a frame could not be staged") : failure;
  };
  const auto readFailure = [&](const Status& read) {
    if (host.Stopped()) return StoppedByHost();
    if (pipeline.StagingFailed()) return stagingFailure();
    if (read.code() == ErrorCode::kOutOfMemory) return read;
    return CannotRead(source.inputPath);
  };
  if (pool) {
    StageAhead ahead(*pool, staging, *weightTable);
    pipeline.ahead = &ahead;
    const ScopeExit detach([this] { pipeline.ahead = nullptr; });
    if (const Status read = source.ProcessSamples(host, pipeline); !read.ok()) return readFailure(read);
    if (!ahead.Finish()) return stagingFailure();
  } else if (const Status read = source.ProcessSamples(host, pipeline); !read.ok()) {
    return readFailure(read);
  }
  // Decoders refuse a GIF without an image; a stream that showed no frame at
  // all has nothing to give.
  if (staging.tempFiles.empty()) return CannotRead(source.inputPath);

  source.GetUprightFormat(frameWidth, frameHeight);
  const OutputSize size = ChooseOutputSize(host.Options(), frameWidth, frameHeight);
  if (!OutputSizeIsSound(size)) return OutputTooLarge();

  ColormapPtr palette = BuildPalette(std::move(weightTable), pool, PaletteColorsOf(settings));
  GIFAPI_RETURN_IF_ERROR(OpenOutput(outputPath, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height),
                                    *palette, settings.loop & 0xFFFF));

  const std::vector<std::u16string>& files = staging.tempFiles;
  const auto count = static_cast<int32_t>(files.size());
  int64_t duration = pipeline.frameInterval;
  DelayClock clock;
  ArgbBuffer previous;
  bool stopped = false;
  if (pool) {
    // The same frames, loaded and encoded ahead on the pool; files are
    // deleted and frames written here, in order.
    // Each load's outcome in its own slot, read here once its frame is taken.
    std::vector<Status> readBack(static_cast<size_t>(count));
    EncodeAhead ahead(pool, static_cast<size_t>(count), EncodeWindow(*pool, size),
                      [this, &readBack](size_t i, ArgbBuffer& frame) {
                        return (readBack[i] = staging.ReadStagedFrame(i, frame)).ok();
                      },
                      LoadsOnAnyThread(), *palette, {writer.ScreenWidth(), writer.ScreenHeight()});
    for (int32_t i = 0; i < count; ++i) {
      if (!progress.ReportProgress(1, 2, i, count)) {
        stopped = true;
        break;
      }
      if (static_cast<size_t>(i) < pipeline.durations.size()) duration = pipeline.durations[static_cast<size_t>(i)];
      Status written;
      std::optional<PreparedFrame> frame = ahead.Take(static_cast<size_t>(i));
      // A frame staged but not read back would be missing from the GIF.
      if (!readBack[static_cast<size_t>(i)].ok()) return StagedFrameLost(readBack[static_cast<size_t>(i)], writer);
      if (frame) {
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
    if (const Status read = staging.ReadStagedFrame(static_cast<size_t>(i), current); !read.ok())
      return StagedFrameLost(read, writer);
    const Status written = WriteFrame(current, previous, DelayClock::DurationOf(clock.Next(duration)), *palette);
    previous = std::move(current);
    staging.DeleteStagedFile(static_cast<size_t>(i));
    if (!written.ok()) break;
  }
  previous.Reset();
  FreeColormap(std::move(palette));
  // A failed write removes the incomplete output here.
  GIFAPI_RETURN_IF_ERROR(writer.Close());
  return stopped ? StoppedByHost() : Status::Ok();
}

}  // namespace gifapi
