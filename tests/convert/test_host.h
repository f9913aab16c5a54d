#pragma once
// What a host keeps for the converters, without the api layer: the settings,
// a progress sink that records the last checkpoint and asks the callback when
// one is set (otherwise the stop flag), the input list and the converter slot.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/conversion_settings.h"
#include "convert/progress_sink.h"
#include "convert/run_conversion.h"
#include "convert/conversion_switches.h"
#include "gifapi.h"

namespace gifapi::test {

// A converter's status as the old 1/0 result.
inline int32_t AsResult(const Status& status) { return status.ok() ? 1 : 0; }

struct TestHost : ConversionSettings, ProgressSink {
  bool ReportProgress(int32_t stepNow, int32_t totalSteps, int32_t progressNow, int32_t totalNow) override {
    step = stepNow;
    totalStep = totalSteps;
    progress = progressNow;
    total = totalNow;
    if (callback) return callback(stepNow, totalSteps, progressNow, totalNow) != 0;
    return !cancel;
  }
  // The switches come from the environment, as for a handle without its own
  // (unless threadsOption is set, as a handle's option).
  int32_t Select(const std::u16string& outputPath) {
    ResolveSwitches(*this, threadsOption, -1);
    lastStatus = RunConversion(inputs, converter, outputPath, *this, *this, pool);
    return lastStatus.ok() ? 1 : 0;
  }

  int32_t threadsOption = 0;
  int32_t step = 0, totalStep = 1, progress = 0, total = 1;
  bool cancel = false;
  Status lastStatus;
  ProgressCallback callback = nullptr;
  std::vector<std::u16string> inputs;
  ConversionPool pool;
  std::unique_ptr<GifConverterBase> converter;
};

}  // namespace gifapi::test
