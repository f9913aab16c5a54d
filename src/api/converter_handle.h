#pragma once
// The record behind a host's handle: the options and the progress fields the
// exports set and read, the input list, and the converter of the last
// conversion.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/status.h"
#include "convert/conversion_pool.h"
#include "convert/conversion_settings.h"
#include "convert/gif_converter_base.h"
#include "convert/progress_sink.h"
#include "gifapi.h"

namespace gifapi {

// The options are the converters' settings view; the checkpoint is their
// progress sink.
struct ConverterHandle : ConversionSettings, ProgressSink {
  ConverterHandle() = default;
  ConverterHandle(const ConverterHandle&) = delete;
  ConverterHandle& operator=(const ConverterHandle&) = delete;

  // Records the four values, then asks the callback (when set) or else the
  // cancel flag. True means continue.
  [[nodiscard]] bool ReportProgress(int32_t step, int32_t totalStep, int32_t progress, int32_t total) final;
  // Resolves the switches the conversion about to start reads.
  void ResolveSwitches();
  void RecordResult(const Status& status);
  void InputSkipped(size_t index, const Status& why) final;

  // A conversion runs on the handle from TryBeginConversion's true to
  // EndConversion. While it runs, the calls that would change what it reads
  // are refused, and a deletion is deferred: it stops the conversion, and
  // EndConversion then says that the handle is to be freed.
  [[nodiscard]] bool TryBeginConversion();
  [[nodiscard]] bool EndConversion();
  // Runs `change` unless a conversion runs; whether it ran.
  template <typename F>
  bool UnlessConverting(F&& change) {
    const std::lock_guard<std::mutex> guard(useLock_);
    if (converting_) return false;
    change();
    return true;
  }
  // False when a conversion runs: it is told to stop, and the handle goes
  // when it returns.
  [[nodiscard]] bool DeleteNowOrWhenDone();

  // Progress and cancel are read by other host threads while a conversion
  // writes them; relaxed atomics give "before or after a checkpoint's write"
  // without a data race.
  std::atomic<int32_t> step{0};
  std::atomic<int32_t> totalStep{1};
  std::atomic<int32_t> progress{0};
  std::atomic<int32_t> total{1};
  std::atomic<bool> cancel{false};

  // The extension options as the host set them: 0 threads and -1 trace are
  // unset, and the environment decides when a conversion starts.
  int32_t threadsOption = 0;
  int32_t traceOption = -1;
  // Why the last conversion failed; kOk after a success.
  ErrorCode lastError = ErrorCode::kOk;
  std::string lastMessage;
  // The inputs the last conversion left out, in input order.
  struct Skipped {
    int32_t input = 0;
    std::string why;  // UTF-8 "path: reason"
  };
  std::vector<Skipped> skipped;

  std::vector<std::u16string> inputs;
  // The threads of this handle's conversions, kept from one to the next.
  ConversionPool pool;
  std::unique_ptr<GifConverterBase> converter;
  ProgressCallback callback = nullptr;

 private:
  std::mutex useLock_;
  bool converting_ = false;       // under useLock_
  bool deleteRequested_ = false;  // under useLock_
  // Set with deleteRequested_: every later checkpoint stops, without asking
  // a host that has let go of the handle.
  std::atomic<bool> stopForDeletion_{false};
};

}  // namespace gifapi

// The public opaque type is the handle record itself.
struct GifApiConverter final : gifapi::ConverterHandle {};
