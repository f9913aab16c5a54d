#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "convert/conversion_pool.h"
#include "convert/conversion_settings.h"
#include "convert/gif_converter_base.h"
#include "convert/progress_sink.h"

namespace gifapi {

// Replaces `converter` by one for the first input's extension (".mp4"/".wmv":
// video; ".png"/".jpg"/".tiff"/".bmp": still images; exact, case-sensitive)
// and runs it with the host's pool for settings.threads. Fails without inputs
// (the old converter stays) or for an unknown extension (the old converter is
// gone); otherwise the converter's status.
Status RunConversion(const std::vector<std::u16string>& inputs, std::unique_ptr<GifConverterBase>& converter,
                     const std::u16string& outputPath, const ConversionSettings& settings, ProgressSink& progress,
                     ConversionPool& pools);

// The text from the last '.' of the whole path to its end, '.' included;
// empty when the path has no '.'.
std::u16string ExtensionOf(const std::u16string& path);

}  // namespace gifapi
