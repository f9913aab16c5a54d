#pragma once

#include <cstddef>
#include <cstdint>

#include "common/status.h"

namespace gifapi {

// Where a conversion reports its progress: called before each unit of work
// with the stage (step of totalStep) and the unit (progress of total).
class ProgressSink {
 public:
  // True means go on; false means stop the conversion.
  [[nodiscard]] virtual bool ReportProgress(int32_t step, int32_t totalStep, int32_t progress, int32_t total) = 0;
  // Input `index` is left out of the GIF: it could not be read, for `why`
  // (which names the file). On the converting thread, in input order.
  virtual void InputSkipped(size_t index, const Status& why) {
    (void)index;
    (void)why;
  }

 protected:
  ~ProgressSink() = default;
};

}  // namespace gifapi
