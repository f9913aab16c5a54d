#pragma once
// The command line's conversion options, set on a converter handle.

#include <cstdint>

#include "gifapi.h"
#include "options.h"

namespace gifconv {

// The options of gifapi.h, and through gifapi_ext.h `threads` (clamped to
// what the library takes) and the trace switch.
void ApplySettings(GifApiConverter* converter, const Options& options, int32_t threads);

}  // namespace gifconv
