/*
 * Gathers the kernel tables of one form, and picks the set the running processor can use once per
 * process, behind a once flag that makes concurrent first callers wait.
 */
#include "quant/quant_dispatch.h"

#include <mutex>

namespace gifapi {

QuantKernels QuantKernelsOf(KernelForm form) {
  switch (form) {
    case KernelForm::kPlain:
      return {&ScalarContrastKernels(), &ScalarFloatMapKernels(), &ScalarMedianCutKernels(), &ScalarNearestKernels()};
#if GIFAPI_SIMD_FORMS
    case KernelForm::kSse2:
      return {&Sse2ContrastKernels(), &Sse2FloatMapKernels(), &Sse2MedianCutKernels(), &Sse2NearestKernels()};
    case KernelForm::kAvx2:
      return {&Avx2ContrastKernels(), &Avx2FloatMapKernels(), &Avx2MedianCutKernels(), &Avx2NearestKernels()};
#endif
    default:
      // A form left out of the build yields null tables, which the caller below skips.
      return {};
  }
}

const QuantKernels& ActiveQuantKernels() {
  static std::once_flag once;
  static QuantKernels active;
  std::call_once(once, [] {
    active = QuantKernelsOf(KernelForm::kPlain);
    for (KernelForm form : kFastKernelForms) {
      if (!CpuRuns(form)) continue;
      const QuantKernels fast = QuantKernelsOf(form);
      // Tables are replaced one by one, so a null keeps the earlier choice, and a later form in
      // the list overrides an earlier one.
      if (fast.contrast) active.contrast = fast.contrast;
      if (fast.floatMap) active.floatMap = fast.floatMap;
      if (fast.medianCut) active.medianCut = fast.medianCut;
      if (fast.nearest) active.nearest = fast.nearest;
    }
  });
  return active;
}

}  // namespace gifapi
