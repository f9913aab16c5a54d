#include "api/converter_handle.h"

namespace gifapi {

bool ConverterHandle::ReportProgress(int32_t stepNow, int32_t totalSteps, int32_t progressNow, int32_t totalNow) {
  constexpr auto kOrder = std::memory_order_relaxed;
  step.store(stepNow, kOrder);
  totalStep.store(totalSteps, kOrder);
  progress.store(progressNow, kOrder);
  total.store(totalNow, kOrder);
  if (callback) return callback(stepNow, totalSteps, progressNow, totalNow) != 0;
  return !cancel.load(kOrder);
}

}  // namespace gifapi
