#include "convert/video_to_gif.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/scope_exit.h"
#include "common/time_units.h"
#include "convert/conversion_status.h"
#include "convert/edit_checks.h"
#include "convert/encode_ahead.h"
#include "gif/delay_clock.h"
#include "gif/frame_sequence.h"
#include "platform/utf.h"
#include "source/load_image_file.h"

namespace gifapi {

// The reading stage's view of the conversion: options read at each use, and
// the conversion's checkpoint, which remembers a stop.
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
    options.keepFrames = settings_.keepFrames;
    options.frameBlend = settings_.frameBlend;
    options.keepSize = settings_.keepSize;
    options.width = settings_.width;
    options.scaleMode = EffectiveScaleMode(settings_);
    options.height = settings_.edit.height;
    options.crop = settings_.edit.crop;
    return options;
  }
  const EditOptions& Edits() const { return settings_.edit; }

 private:
  const ConversionSettings& settings_;
  ProgressSink& progress_;
  bool stopped_ = false;
};

namespace {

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

// The output size for the stream's frames as they are shown.
OutputSize OutputSizeOf(VideoSource& source, const VideoHost& host) {
  uint32_t width = 0, height = 0;
  source.GetUprightFormat(width, height);
  const FrameOptions options = host.Options();
  const BoxSize picture = PictureSize(options, width, height);
  return ChooseOutputSize(options, picture.width, picture.height);
}

// The frames are scaled only when the output size differs from the picture's.
Status AreaFilterFitsVideo(VideoSource& source, const VideoHost& host) {
  uint32_t width = 0, height = 0;
  source.GetUprightFormat(width, height);
  const FrameOptions options = host.Options();
  const BoxSize picture = PictureSize(options, width, height);
  const OutputSize size = ChooseOutputSize(options, picture.width, picture.height);
  if (!size.scaled) return Status::Ok();
  return AreaFilterFits(options.scaleMode, picture.width, picture.height, size.width, size.height,
                        platform::Utf16ToUtf8(source.inputPath));
}

constexpr int64_t kTicksPerMs = kTicksPerSecond / 1000;

// The plan's edits that the reading stage cannot judge alone: a crop inside
// the picture, a start before the video's end (when the reader knows it),
// and the span and speed it reads.
Status PlanEdits(VideoSource& source, const EditOptions& edit) {
  GIFAPI_RETURN_IF_ERROR(CheckEdits(edit, true));
  uint32_t width = 0, height = 0;
  source.GetUprightFormat(width, height);
  if (edit.crop.IsSet() && !CropFits(edit.crop, width, height)) {
    return CropOutside(edit.crop, width, height, "the video's picture");
  }
  if (edit.startMs > 0) {
    if (const std::optional<int64_t> length = source.DurationMs(); length && edit.startMs >= *length) {
      return StartPastEnd(edit.startMs, *length);
    }
  }
  source.span = SampleSpan(edit.startMs * kTicksPerMs, EndMs(edit) * kTicksPerMs, edit.speed);
  return Status::Ok();
}

}  // namespace

VideoToGif::VideoToGif() : VideoToGif(platform::CreateVideoReader) {}

VideoToGif::VideoToGif(VideoReaderFactory createReader)
    : pipeline_(staging_, *weightTable), createReader_(std::move(createReader)) {}

// A converter opened but never run still owns its staging folder.
VideoToGif::~VideoToGif() { staging_.CleanupStaging(); }

Status VideoToGif::OpenVideo(const std::u16string& path) {
  openStatus_ = source_.OpenVideo(path, createReader_, staging_);
  opened_ = openStatus_.ok();
  return openStatus_;
}

Status VideoToGif::StagingFailure() const {
  const Status& failure = staging_.StagingFailure();
  return failure.ok() ? Status(ErrorCode::kNoRoomToStage, "a frame could not be staged") : failure;
}

Status VideoToGif::Convert(const std::u16string& path, const ConversionSettings& settings, ProgressSink& progress,
                           ThreadPool* pool) {
  outputPath_ = path;
  // On every way out, an exception included, the output is closed (a failed
  // write removes it) and nothing staged outlives the conversion.
  const ScopeExit cleanUp([this] {
    (void)writer.Close();
    staging_.CleanupStaging();
  });
  if (settings.fps <= 0) return Status(ErrorCode::kInvalidArgument, "the frame rate is not positive");
  if (!opened_) return openStatus_;
  if (!weightTable) return Status(ErrorCode::kInvalidArgument, "a converter converts once");

  // Plan: a size no frame buffer or GIF screen can hold is refused before
  // anything is read.
  ConversionHost host(settings, progress);
  GIFAPI_RETURN_IF_ERROR(PlanEdits(source_, settings.edit));
  if (!OutputSizeIsSound(OutputSizeOf(source_, host))) return OutputTooLarge();
  GIFAPI_RETURN_IF_ERROR(AreaFilterFitsVideo(source_, host));
  pipeline_.Begin(kTicksPerSecond / settings.fps, pool);

  GIFAPI_RETURN_IF_ERROR(ReadFrames(host));
  // The format may have changed while reading.
  const OutputSize size = OutputSizeOf(source_, host);
  if (!OutputSizeIsSound(size)) return OutputTooLarge();

  PaletteSteps palettes(std::move(weightTable), pool, settings);
  const PlayOrder order = MakePlayOrder(staging_.StagedFiles().size(), settings.edit.reverse, settings.edit.bounce);
  return WriteInColourSteps(palettes, [&](const Colormap& palette) {
    // Staged files stay while a pass with fewer colours may read them again.
    return WriteFrames(progress, pool, size, palette, settings.loop & 0xFFFF, order, !palettes.MayStepDown());
  });
}

Status VideoToGif::ReadFrames(ConversionHost& host) {
  // Work still in flight after a failure is dropped here, not left on the
  // pool.
  const ScopeExit end([this] { pipeline_.End(); });
  if (const Status read = source_.ProcessSamples(host, pipeline_); !read.ok()) {
    if (host.Stopped()) return StoppedByHost();
    if (pipeline_.StagingFailed()) return StagingFailure();
    if (read.code() == ErrorCode::kOutOfMemory) return read;
    return CannotRead(source_.inputPath);
  }
  if (!pipeline_.Finish()) return StagingFailure();
  // The video's length was not known, or not right.
  if (host.Edits().startMs > 0 && !source_.spanReached) {
    return StartPastEnd(host.Edits().startMs, source_.DurationMs().value_or(0));
  }
  // Decoders refuse a GIF without an image; a stream that showed no frame at
  // all has nothing to give.
  if (staging_.StagedFiles().empty()) return CannotRead(source_.inputPath);
  return Status::Ok();
}

Status VideoToGif::WriteFrames(ProgressSink& progress, ThreadPool* pool, const OutputSize& size,
                               const Colormap& palette, int32_t loopCount, const PlayOrder& order, bool lastPass) {
  GIFAPI_RETURN_IF_ERROR(
      OpenOutput(outputPath_, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height), palette, loopCount));
  const std::vector<int64_t>& durations = pipeline_.Durations();
  const auto count = static_cast<int32_t>(order.size());
  // Files are loaded and frames prepared ahead on the pool, in the order
  // they play; each file is deleted after its last frame, and frames are
  // written here, in order. Each load's outcome has its own slot, read once
  // its frame is taken.
  std::vector<Status> readBack(order.size());
  EncodeAhead ahead(
      pool, order.size(), size.width * size.height,
      [&](size_t i, ArgbBuffer& frame) {
        return (readBack[i] = staging_.ReadStagedFrame(order.frames[i], frame)).ok();
      },
      LoadsOnAnyThread(), palette, {writer.ScreenWidth(), writer.ScreenHeight(), writer.CodesPlainFrames()},
      FrameKind::kOpaque);
  FrameSequence sequence(writer);
  int64_t duration = pipeline_.FrameInterval();
  DelayClock clock;
  for (int32_t i = 0; i < count; ++i) {
    if (!progress.ReportProgress(1, 2, i, count)) return StoppedByHost();
    const auto index = static_cast<size_t>(i);
    const size_t staged = order.frames[index];
    if (staged < durations.size()) duration = durations[staged];
    Status written;
    std::optional<PreparedFrame> frame = ahead.Take(index);
    // A frame staged but not read back would be missing from the GIF.
    if (!readBack[index].ok()) return StagedFrameLost(readBack[index], writer);
    if (frame) {
      frame->delay = clock.Next(duration);
      written = sequence.Put(std::move(*frame));
    }
    if (lastPass && order.lastUse[index]) staging_.DeleteStagedFile(staged);
    GIFAPI_RETURN_IF_ERROR(written);
  }
  return sequence.Finish();
}

}  // namespace gifapi
