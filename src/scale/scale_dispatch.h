#pragma once
// Every form of the resampler's kernels this build holds, and the one it
// uses: the most preferred form the processor runs, chosen once.

#include "common/cpu.h"
#include "scale/passes.h"

namespace gifapi {

struct ScaleKernels {
  const PassKernels* passes = nullptr;
};

// The tables of `form` in this build, null where it has no such form.
ScaleKernels ScaleKernelsOf(KernelForm form);

// The tables the resampler uses, filled at the first call.
const ScaleKernels& ActiveScaleKernels();

}  // namespace gifapi
