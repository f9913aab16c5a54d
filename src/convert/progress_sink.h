#pragma once

#include <cstdint>

namespace gifapi {

// Where a conversion reports its progress: called before each unit of work
// with the stage (step of totalStep) and the unit (progress of total).
class ProgressSink {
 public:
  // True means go on; false means stop the conversion.
  [[nodiscard]] virtual bool ReportProgress(int32_t step, int32_t totalStep, int32_t progress, int32_t total) = 0;

 protected:
  ~ProgressSink() = default;
};

}  // namespace gifapi
