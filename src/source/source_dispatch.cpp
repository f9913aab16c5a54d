/*
 * Picks the row kernels in layers: the plain pair first, then each fast form the processor runs
 * puts its own over them.
 */
#include "source/source_dispatch.h"

#include <mutex>

namespace gifapi {

SourceKernels SourceKernelsOf(KernelForm form) {
  switch (form) {
    case KernelForm::kPlain:
      return {BlendRowScalar, YuvRowScalar};
#if GIFAPI_SIMD_FORMS
    case KernelForm::kSse2:
      return {BlendRowSse2, YuvRowSse2};
#endif
    default:
      return {};
  }
}

const SourceKernels& ActiveSourceKernels() {
  static std::once_flag once;
  static SourceKernels active;
  std::call_once(once, [] {
    active = SourceKernelsOf(KernelForm::kPlain);
    for (KernelForm form : kFastKernelForms) {
      if (!CpuRuns(form)) continue;
      const SourceKernels fast = SourceKernelsOf(form);
      // A null kernel leaves the earlier choice standing, so the last running form that has one
      // wins.
      if (fast.blendRow) active.blendRow = fast.blendRow;
      if (fast.yuvRow) active.yuvRow = fast.yuvRow;
    }
  });
  return active;
}

}  // namespace gifapi
