#pragma once
// Every form of the frame pipeline's kernels this build holds, and the ones
// it uses: per kernel the most preferred form the processor runs, chosen
// once.

#include "common/cpu.h"
#include "source/blend.h"
#include "source/yuv_row.h"

namespace gifapi {

struct SourceKernels {
  BlendRowFn blendRow = nullptr;
  YuvRowFn yuvRow = nullptr;
};

// The kernels of `form` in this build, null where it has no such form.
SourceKernels SourceKernelsOf(KernelForm form);

// The kernels the frame pipeline uses, filled at the first call.
const SourceKernels& ActiveSourceKernels();

}  // namespace gifapi
