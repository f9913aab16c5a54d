#pragma once

#include <cstdint>
#include <string>

#include "api/converter_handle.h"

namespace gifapi {

// Replaces the handle's converter by one for the first input's extension
// (".mp4"/".wmv": video; ".png"/".jpg"/".tiff"/".bmp": still images; exact,
// case-sensitive) and runs it. 0 without inputs (the old converter stays) or
// for an unknown extension (the old converter is gone).
int32_t SelectConverter(ConverterHandle& handle, const std::u16string& outputPath);

// The text from the last '.' of the whole path to its end, '.' included;
// empty when the path has no '.'.
std::u16string ExtensionOf(const std::u16string& path);

}  // namespace gifapi
