#pragma once
// The command line's conversion options, set on a converter handle.

#include "gifapi.h"
#include "options.h"

namespace gifconv {

void ApplySettings(GifApiConverter* converter, const Options& options);

}  // namespace gifconv
