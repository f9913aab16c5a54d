#pragma once
// What gifconv checks around a conversion, so that a user learns what went
// wrong: sizes the library would refuse or fill with nothing (before), the
// images it skipped and why a conversion failed (after).

#include <filesystem>
#include <string>
#include <vector>

#include "options.h"

namespace gifconv {

// Empty when the sizes read from the inputs' headers allow the conversion;
// otherwise why not: a width too small for the input, or an area filter
// that would have to enlarge. Inputs of unknown size pass.
std::string CheckSizes(const Options& options, const std::vector<std::filesystem::path>& inputs, bool video);

// A warning naming the images missing from the finished GIF (one frame per
// image read), or empty when none is missing.
std::string SkippedImagesWarning(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& gif);

// What most likely made a conversion fail.
std::string FailureReason(const std::vector<std::filesystem::path>& inputs, bool video);

}  // namespace gifconv
