/*
 * Maps a kernel form to its pass table and picks the process-wide choice once, even when threads
 * race.
 */
#include "scale/scale_dispatch.h"

#include <mutex>

namespace gifapi {

ScaleKernels ScaleKernelsOf(KernelForm form) {
  switch (form) {
    case KernelForm::kPlain:
      return {&ScalarPassKernels()};
#if GIFAPI_SIMD_FORMS
    case KernelForm::kSse2:
      return {&Sse2PassKernels()};
    case KernelForm::kAvx2:
      return {&Avx2PassKernels()};
#endif
    default:
      return {};
  }
}

const ScaleKernels& ActiveScaleKernels() {
  static std::once_flag once;
  static ScaleKernels active;
  std::call_once(once, [] {
    active = ScaleKernelsOf(KernelForm::kPlain);
    for (KernelForm form : kFastKernelForms) {
      if (!CpuRuns(form)) continue;
      const ScaleKernels fast = ScaleKernelsOf(form);
      // Later runnable forms replace earlier ones, so the last in the list wins; a null table
      // leaves the previous choice standing.
      if (fast.passes) active.passes = fast.passes;
    }
  });
  return active;
}

}  // namespace gifapi
