/*
 * Picks the kernels on first use and keeps that choice: the plain form first, then replaced by
 * fast forms the processor runs.
 */
#include "gif/gif_dispatch.h"

#include <mutex>

namespace gifapi {

GifKernels GifKernelsOf(KernelForm form) {
  switch (form) {
    case KernelForm::kPlain:
      return {&ScalarDifferenceMaskKernels()};
#if GIFAPI_SIMD_FORMS
    case KernelForm::kSse2:
      return {&Sse2DifferenceMaskKernels()};
#endif
    default:
      return {};
  }
}

const GifKernels& ActiveGifKernels() {
  static std::once_flag once;
  static GifKernels active;
  std::call_once(once, [] {
    active = GifKernelsOf(KernelForm::kPlain);
    for (KernelForm form : kFastKernelForms) {
      if (!CpuRuns(form)) continue;
      const GifKernels fast = GifKernelsOf(form);
      // A form left out of the build yields a null entry, and the kernels chosen so far stay.
      if (fast.differenceMask) active.differenceMask = fast.differenceMask;
    }
  });
  return active;
}

}  // namespace gifapi
