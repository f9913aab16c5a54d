#include "api/converter_handle.h"

namespace gifapi {

bool ReportProgress(ConverterHandle& handle, int32_t step, int32_t totalStep, int32_t progress, int32_t total) {
  constexpr auto kOrder = std::memory_order_relaxed;
  handle.step.store(step, kOrder);
  handle.totalStep.store(totalStep, kOrder);
  handle.progress.store(progress, kOrder);
  handle.total.store(total, kOrder);
  if (handle.callback) return handle.callback(step, totalStep, progress, total) != 0;
  return !handle.cancel.load(kOrder);
}

int32_t EffectiveScaleMode(const ConverterHandle& handle) {
  return handle.scaleFilter >= 0 && handle.scaleFilter <= 17 ? handle.scaleFilter : 7;
}

}  // namespace gifapi
