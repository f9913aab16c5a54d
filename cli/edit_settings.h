#pragma once
// Hands gifconv's edit options to a converter handle.

#include "gifapi.h"
#include "options.h"

namespace gifconv {

// Sets every edit the options give; the others stay unset.
void SetEdits(GifApiConverter* handle, const Options& options);

}  // namespace gifconv
