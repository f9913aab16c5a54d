#pragma once
// What gifconv checks before a conversion, so that a user learns what would
// go wrong: sizes the library would refuse or fill with nothing.

#include <filesystem>
#include <string>
#include <vector>

#include "options.h"

namespace gifconv {

// Empty when the sizes read from the inputs' headers allow the conversion;
// otherwise why not: a width too small for the input, or an area filter
// that would have to enlarge. Inputs of unknown size pass.
std::string CheckSizes(const Options& options, const std::vector<std::filesystem::path>& inputs, bool video);

}  // namespace gifconv
