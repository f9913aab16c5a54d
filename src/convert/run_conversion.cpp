#include "convert/run_conversion.h"

#include <memory>

#include "convert/stills_to_gif.h"
#include "convert/video_to_gif.h"
#include "platform/file_system.h"
#include "platform/platform_services.h"

namespace gifapi {

std::u16string ExtensionOf(const std::u16string& path) {
  const size_t dot = path.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : path.substr(dot);
}

namespace {

// The paths the conversion would read: the video alone, or every still.
bool RefusedPaths(const std::vector<std::u16string>& inputs, const std::u16string& output) {
  if (!platform::PathIsRepresentable(output)) return true;
  for (const std::u16string& input : inputs) {
    // Writing the output would truncate an input before it is read (again).
    if (!platform::PathIsRepresentable(input) || platform::SameFile(input, output)) return true;
  }
  return false;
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
  const bool isVideo = extension == u".mp4" || extension == u".wmv";
  const bool isStills = extension == u".png" || extension == u".jpg" || extension == u".tiff" || extension == u".bmp";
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
  converter->SetEncoding(settings);
  Status status = converter->Convert(output, settings, progress, pool);
  // The pool's threads outlive the conversion: what their allocator arenas
  // hold of it is handed back now rather than kept until the next one.
  if (pool) platform::ReleaseFreeMemory();
  return status;
}

}  // namespace gifapi
