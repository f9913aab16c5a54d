#pragma once
// The edit options of gifapi_ext.h: their ranges and where each is kept.

#include <cstdint>

#include "convert/conversion_settings.h"

namespace gifapi {

// True for an edit option and a value in its range.
bool IsEditValue(int32_t option, int32_t value);
// False for an option that is not an edit or a value out of its range (the
// option then keeps its value).
bool SetEditOption(ConversionSettings& settings, int32_t option, int32_t value);
// The edit's value as set; 0 for an option that is not an edit.
int32_t GetEditOption(const ConversionSettings& settings, int32_t option);

}  // namespace gifapi
