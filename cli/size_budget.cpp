#include "size_budget.h"

#include <cmath>

#include "gifapi_ext.h"
#include "media_size.h"
#include "option_table.h"

namespace gifconv {

namespace {

// The fewest colours the library may step down to.
constexpr int32_t kFewestColors = 64;
constexpr int32_t kSmallestWidth = 16;

std::string Describe(int32_t colors, int32_t width, int32_t lossy) {
  std::string text = lossy > 0 ? "lossy " + std::to_string(lossy) : "lossless (-O)";
  if (colors < 256) text += ", " + std::to_string(colors) + " colours";
  if (width > 0) text += ", width " + std::to_string(width);
  return text;
}

}  // namespace

int32_t BudgetWidth(const Options& o, const std::filesystem::path& firstInput) {
  if (o.width) return *o.width;
  if (!o.keepSize) return table::kDefaultWidth;
  const std::optional<MediaSize> size = ShownSize(firstInput);
  return size && size->width <= 65535 ? static_cast<int32_t>(size->width) : 0;
}

BudgetResult ConvertWithinBudget(GifApiConverter* h, const std::u16string& output, int64_t limit, int32_t width) {
  BudgetResult r;
  // The library counts in KiB; rounding down keeps the GIF within `limit`.
  GIFAPIX_SetOption(h, GIFAPIX_OPTION_MAX_KIB, static_cast<int32_t>(limit / 1024));
  GIFAPIX_SetOption(h, GIFAPIX_OPTION_MIN_COLORS, kFewestColors);
  int32_t tryWidth = 0;  // 0: as the options give it
  for (;;) {
    if (tryWidth > 0) GIFAPI_SetWidth(h, tryWidth);
    r.result = GIFAPI_StartConvert(h, reinterpret_cast<const GifApiChar*>(output.c_str()));
    const int32_t kib = GIFAPIX_GetOption(h, GIFAPIX_OPTION_SIZE_KIB);
    const int32_t colors = GIFAPIX_GetOption(h, GIFAPIX_OPTION_COLORS_KEPT);
    if (r.result == 1) {
      r.said = "fits in " + std::to_string(kib) +
               " KiB: " + Describe(colors, tryWidth, GIFAPIX_GetOption(h, GIFAPIX_OPTION_LOSSY_KEPT));
      return r;
    }
    if (GIFAPIX_GetErrorCode(h) != GIFAPIX_ERROR_OVER_SIZE_LIMIT) return r;
    r.said = "even " + Describe(colors, tryWidth, 200) + " gives " + std::to_string(kib) + " KiB, over the limit of " +
             std::to_string(limit / 1024) + " KiB";
    // Bytes follow the picture's area: shrink by the square root of the
    // miss, a little more so that the next try lands inside.
    const int32_t current = tryWidth > 0 ? tryWidth : width;
    const double factor = std::sqrt(static_cast<double>(limit) / (static_cast<double>(kib) * 1024.0)) * 0.95;
    const auto next = static_cast<int32_t>(std::floor(current * std::min(factor, 0.9)));
    if (current <= kSmallestWidth || width <= 0) {
      r.overLimit = true;
      return r;
    }
    tryWidth = std::max(next, kSmallestWidth);
  }
}

}  // namespace gifconv
