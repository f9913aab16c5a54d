#pragma once

#include <cstdint>

#include "convert/conversion_settings.h"

namespace gifapi {

// Fills the switches of `settings` for a conversion about to start: the
// handle's own option where it set one (threads > 0, trace >= 0), otherwise
// the environment's GIFAPI_THREADS and GIFAPI_TRACE, read now.
void ResolveSwitches(ConversionSettings& settings, int32_t threadsOption, int32_t traceOption);

}  // namespace gifapi
