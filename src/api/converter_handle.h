#pragma once
// The record behind a host's handle, and the progress checkpoint.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gifapi.h"

namespace gifapi {

class GifConverterBase;

struct ConverterHandle {
  ConverterHandle() = default;
  ConverterHandle(const ConverterHandle&) = delete;
  ConverterHandle& operator=(const ConverterHandle&) = delete;
  ~ConverterHandle();  // where GifConverterBase is complete (convert/)

  // Options: stored unvalidated, read by the converters where they need them.
  int32_t fps = 20;
  int32_t scaleFilter = 7;
  int32_t loop = 0xFFFF;
  int32_t width = 540;
  bool frameBlend = false;
  bool inputWidth = false;
  bool inputFps = false;

  // Progress and cancel are read by other host threads while a conversion
  // writes them; relaxed atomics give "before or after a checkpoint's write"
  // without a data race.
  std::atomic<int32_t> step{0};
  std::atomic<int32_t> totalStep{1};
  std::atomic<int32_t> progress{0};
  std::atomic<int32_t> total{1};
  std::atomic<bool> cancel{false};

  std::vector<std::u16string> inputs;
  std::unique_ptr<GifConverterBase> converter;
  ProgressCallback callback = nullptr;
};

// The checkpoint before each unit of work: records the four values, then asks
// the callback (when set) or else the cancel flag. True means continue.
[[nodiscard]] bool ReportProgress(ConverterHandle& handle, int32_t step, int32_t totalStep, int32_t progress,
                                  int32_t total);

// The resampling mode a conversion uses: the stored filter when it is 0..17,
// otherwise the default 7.
int32_t EffectiveScaleMode(const ConverterHandle& handle);

}  // namespace gifapi

// The public opaque type is the handle record itself.
struct GifApiConverter : gifapi::ConverterHandle {};
