#pragma once
// Every form of the quantizer's kernels this build holds, and the ones it
// uses: per family the most preferred form the processor runs, chosen once.

#include "common/cpu.h"
#include "quant/contrast_kernels.h"
#include "quant/float_map_filters.h"
#include "quant/median_cut_kernels.h"
#include "quant/nearest_map.h"

namespace gifapi {

struct QuantKernels {
  const ContrastKernels* contrast = nullptr;
  const FloatMapKernels* floatMap = nullptr;
  const MedianCutKernels* medianCut = nullptr;
  const NearestKernels* nearest = nullptr;
};

// The tables of `form` in this build; a family without that form is null
// (every family has the plain form). Whether the processor runs the form is
// CpuRuns(form).
QuantKernels QuantKernelsOf(KernelForm form);

// The tables the quantizer uses, filled at the first call.
const QuantKernels& ActiveQuantKernels();

}  // namespace gifapi
