#pragma once
// gifconv --each: one GIF per input, several conversions at once, each on a
// handle and thread of its own in this process (the library converts
// synchronously per handle), then a summary.

#include "options.h"

namespace gifconv {

// The exit status: 0 when every job succeeded (or was skipped), 1 when one
// failed, 2 for a usage error found before anything ran, 128 + the signal
// when stopped.
int RunBatch(const Options& options);

}  // namespace gifconv
