#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "convert/conversion_settings.h"
#include "convert/gif_converter_base.h"
#include "convert/progress_sink.h"

namespace gifapi {

// Replaces `converter` by one for the first input's extension (".mp4"/".wmv":
// video; ".png"/".jpg"/".tiff"/".bmp": still images; exact, case-sensitive)
// and runs it. Fails without inputs (the old converter stays) or for an
// unknown extension (the old converter is gone).
Status RunConversion(const std::vector<std::u16string>& inputs, std::unique_ptr<GifConverterBase>& converter,
                     const std::u16string& outputPath, const ConversionSettings& settings, ProgressSink& progress);

// The text from the last '.' of the whole path to its end, '.' included;
// empty when the path has no '.'.
std::u16string ExtensionOf(const std::u16string& path);

}  // namespace gifapi
