#include "convert/run_conversion.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "convert/stills_to_gif.h"
#include "convert/video_to_gif.h"
#include "library_extensions.h"
#include "platform/file_system.h"
#include "platform/platform_services.h"

namespace gifapi {

std::u16string ExtensionOf(const std::u16string& path) {
  const size_t dot = path.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : path.substr(dot);
}

namespace {

template <size_t N>
bool IsOneOf(const std::u16string& extension, const char16_t* const (&list)[N]) {
  return std::find(std::begin(list), std::end(list), extension) != std::end(list);
}

// The paths the conversion would read: the video alone, or every still.
bool RefusedPaths(const std::vector<std::u16string>& inputs, const std::u16string& output) {
  if (!platform::PathIsRepresentable(output)) return true;
  for (const std::u16string& input : inputs) {
    // Writing the output would truncate an input before it is read (again).
    if (!platform::PathIsRepresentable(input) || platform::SameFile(input, output)) return true;
  }
  return false;
}

// Passes everything on to the host's sink and counts the inputs left out,
// keeping the first one's reason.
class SkipCounter final : public ProgressSink {
 public:
  explicit SkipCounter(ProgressSink& host) : host_(host) {}
  bool ReportProgress(int32_t step, int32_t totalStep, int32_t progress, int32_t total) override {
    return host_.ReportProgress(step, totalStep, progress, total);
  }
  void InputSkipped(size_t index, const Status& why) override {
    if (count_ == 0) first_ = why;
    ++count_;
    host_.InputSkipped(index, why);
  }
  size_t count() const { return count_; }
  const Status& first() const { return first_; }

 private:
  ProgressSink& host_;
  size_t count_ = 0;
  Status first_;
};

// When no image could be read, the reason of the one image, or of the
// first of several.
Status NoImageRead(const Status& status, const SkipCounter& skips, size_t inputs) {
  if (status.code() != ErrorCode::kInputUnreadable || skips.count() != inputs || inputs == 0) return status;
  if (inputs == 1) return skips.first();
  return Status(ErrorCode::kInputUnreadable,
                "none of the " + std::to_string(inputs) + " images could be read (" + skips.first().message() + ")");
}

}  // namespace

Status RunConversion(const std::vector<std::u16string>& inputs, std::unique_ptr<GifConverterBase>& converter,
                     const std::u16string& outputPath, const ConversionSettings& settings, ProgressSink& progress,
                     ConversionPool& pools) {
  if (inputs.empty()) return Status(ErrorCode::kInvalidArgument, "no input");
  // A copy: the path may belong to the converter destroyed below.
  const std::u16string output = outputPath;  // NOLINT(performance-unnecessary-copy-initialization)
  // The previous converter (with its 64 MiB table, and for a video its staged
  // files) goes before the next one is made.
  converter.reset();

  const std::u16string& first = inputs.front();
  const std::u16string extension = ExtensionOf(first);
  const bool isVideo = IsOneOf(extension, kVideoExtensions);
  const bool isStills = IsOneOf(extension, kImageExtensions);
  if ((isVideo && RefusedPaths({first}, output)) || (isStills && RefusedPaths(inputs, output))) {
    return Status(ErrorCode::kInvalidArgument, "the output is one of the inputs, or a path cannot be represented");
  }
  if (isVideo) {
    auto video = std::make_unique<VideoToGif>();
    video->SetTrace(Trace(settings.trace));
    (void)video->OpenVideo(first);  // a failure shows in Convert
    converter = std::move(video);
  } else if (isStills) {
    auto stills = std::make_unique<StillsToGif>();
    stills->inputs = inputs;
    converter = std::move(stills);
  }
  if (!converter) return Status(ErrorCode::kUnsupported, "the first input is neither a video nor an image");
  ThreadPool* const pool = pools.For(settings.threads);
  converter->SetEncoding(settings, pool);
  SkipCounter skips(progress);
  Status status = converter->Convert(output, settings, skips, pool);
  if (isStills) status = NoImageRead(status, skips, inputs.size());
  // The pool's threads outlive the conversion: what their allocator arenas
  // hold of it is handed back now rather than kept until the next one.
  if (pool) platform::ReleaseFreeMemory();
  return status;
}

}  // namespace gifapi
