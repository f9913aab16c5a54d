#pragma once
// Every form of the frame encoder's kernels this build holds, and the one it
// uses: the most preferred form the processor runs, chosen once.

#include "common/cpu.h"
#include "gif/difference_mask.h"

namespace gifapi {

struct GifKernels {
  const DifferenceMaskKernels* differenceMask = nullptr;
};

// The tables of `form` in this build, null where it has no such form.
GifKernels GifKernelsOf(KernelForm form);

// The tables the encoder uses, filled at the first call.
const GifKernels& ActiveGifKernels();

}  // namespace gifapi
