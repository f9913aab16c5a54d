/*
 * Carries a handle through a conversion: checkpoints publish progress and decide whether to go on,
 * while one mutex guards the running and deletion flags. TryBeginConversion and EndConversion
 * bracket a run, and DeleteNowOrWhenDone takes the same lock, so a deletion falls wholly before or
 * after the run's end.
 */
#include "api/converter_handle.h"

#include <algorithm>

#include "convert/conversion_switches.h"

namespace gifapi {

bool ConverterHandle::ReportProgress(int32_t stepNow, int32_t totalSteps, int32_t progressNow, int32_t totalNow) {
  constexpr auto kOrder = std::memory_order_relaxed;
  step.store(stepNow, kOrder);
  totalStep.store(totalSteps, kOrder);
  progress.store(progressNow, kOrder);
  total.store(totalNow, kOrder);
  if (stopForDeletion_.load(kOrder)) return false;
  if (callback) return callback(stepNow, totalSteps, progressNow, totalNow) != 0;
  return !cancel.load(kOrder);
}

void ConverterHandle::ResolveSwitches() { gifapi::ResolveSwitches(*this, threadsOption, traceOption); }

void ConverterHandle::InputSkipped(size_t index, const Status& why) {
  skipped.push_back({static_cast<int32_t>(std::min<size_t>(index, INT32_MAX)), why.message()});
}

void ConverterHandle::RecordResult(const Status& status) {
  // A refused call on another thread records too.
  const std::lock_guard<std::mutex> guard(useLock_);
  lastError = status.code();
  lastMessage = status.ok() ? std::string() : status.message();
}

bool ConverterHandle::TryBeginConversion() {
  const std::lock_guard<std::mutex> guard(useLock_);
  // The test and the set share one lock, so of two threads starting at once only one gets true.
  if (converting_) return false;
  converting_ = true;
  return true;
}

bool ConverterHandle::EndConversion() {
  const std::lock_guard<std::mutex> guard(useLock_);
  converting_ = false;
  // True hands the freeing to the caller, since DeleteNowOrWhenDone has returned false to the
  // deleting thread.
  return deleteRequested_;
}

bool ConverterHandle::DeleteNowOrWhenDone() {
  const std::lock_guard<std::mutex> guard(useLock_);
  if (!converting_) return true;
  deleteRequested_ = true;
  stopForDeletion_.store(true, std::memory_order_relaxed);
  return false;
}

}  // namespace gifapi
