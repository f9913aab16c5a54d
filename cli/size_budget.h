#pragma once
// --max-size: the best GIF that fits in a number of bytes.
//
// One conversion tries everything but the width: the library writes every
// lossy level of its ladder at once from the same frames and palette and
// keeps the least lossy one that fits (-O first, then lossy 20, 40, 70, 100,
// 140, 200); when even the heaviest level is too large and the smallest GIF
// is within 1.5 times the limit, it searches the palette again for 128, then
// 64 colours and writes the frames it has read again. Only when that fails
// too is the conversion run again at a smaller width, sized from how far the
// last try missed.

#include <cstdint>
#include <filesystem>
#include <string>

#include "gifapi.h"
#include "options.h"

namespace gifconv {

struct BudgetResult {
  int32_t result = 0;      // GIFAPI_StartConvert's, of the last try
  bool overLimit = false;  // every try was too large
  std::string said;        // what was chosen, or how close the smallest came
};

// The output width the options give (0 when it cannot be known).
int32_t BudgetWidth(const Options& options, const std::filesystem::path& firstInput);

// Converts to `output` with the handle's settings (ApplySettings done) until a
// GIF fits in `limit` bytes. `width` is the output width the options give.
BudgetResult ConvertWithinBudget(GifApiConverter* handle, const std::u16string& output, int64_t limit, int32_t width);

}  // namespace gifconv
