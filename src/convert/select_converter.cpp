#include "convert/select_converter.h"

#include <memory>

#include "convert/stills_to_gif.h"
#include "convert/video_to_gif.h"

namespace gifapi {

std::u16string ExtensionOf(const std::u16string& path) {
  const size_t dot = path.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : path.substr(dot);
}

int32_t SelectConverter(const std::vector<std::u16string>& inputs, std::unique_ptr<GifConverterBase>& converter,
                        const std::u16string& outputPath, const ConversionSettings& settings, ProgressSink& progress) {
  if (inputs.empty()) return 0;
  // A copy: the path may belong to the converter destroyed below.
  const std::u16string output = outputPath;  // NOLINT(performance-unnecessary-copy-initialization)
  // The previous converter (with its 64 MiB table, and for a video its staged
  // files) goes before the next one is made.
  converter.reset();

  const std::u16string& first = inputs.front();
  const std::u16string extension = ExtensionOf(first);
  if (extension == u".mp4" || extension == u".wmv") {
    auto video = std::make_unique<VideoToGif>();
    (void)video->OpenVideo(first);  // a failure shows in Convert
    converter = std::move(video);
  } else if (extension == u".png" || extension == u".jpg" || extension == u".tiff" || extension == u".bmp") {
    auto stills = std::make_unique<StillsToGif>();
    stills->inputs = inputs;
    converter = std::move(stills);
  }
  if (!converter) return 0;
  return converter->Convert(output, settings, progress);
}

}  // namespace gifapi
