// The 17 exports. Nothing thrown inside the library crosses this boundary.

#include <cerrno>
#include <exception>
#include <new>

#include "api/converter_handle.h"
#include "api/edit_option_values.h"
#include "api/platform_lifetime.h"
#include "common/thread_pool.h"
#include "convert/run_conversion.h"
#include "platform/file_system.h"
#include "gifapi.h"
#include "gifapi_ext.h"

using gifapi::ConverterHandle;

namespace {

// The path must end in a zero unit, because the string's length is found by reading up to it.
// There is no null check here, so callers test the pointer first. The allocation can throw, which
// is why calls sit inside Convert's try block or Guarded.
std::u16string CopyPath(const GifApiChar* path) {
  const char16_t* p = reinterpret_cast<const char16_t*>(path);
  return std::u16string(p);
}

// A failure inside f is dropped and the caller goes on as if the step had run. Convert relies on
// this in its catch handlers, where a second exception would otherwise leave the function.
template <typename F>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

// Setters change nothing while a conversion runs on the handle.
void SetFlag(GifApiConverter* handle, bool ConverterHandle::*field, int32_t value) {
  if (handle) (void)handle->UnlessConverting([&] { handle->*field = value != 0; });
}

// The number is stored as given, with no range check at this point. The setters built on this
// return void, so a host is not told when a running conversion made the call do nothing.
void SetInt(GifApiConverter* handle, int32_t ConverterHandle::*field, int32_t value) {
  if (handle) (void)handle->UnlessConverting([&] { handle->*field = value; });
}

// Needs a non-null handle on which TryBeginConversion has succeeded. Each return comes after a
// ReportWriteError call, so the reason left by an earlier call does not linger.
int32_t Convert(GifApiConverter* handle, const GifApiChar* outputPath) {
  handle->RecordResult(gifapi::Status::Ok());
  handle->skipped.clear();
  if (!outputPath) {
    handle->RecordResult(gifapi::Status(gifapi::ErrorCode::kInvalidArgument, "no output path"));
    gifapi::platform::ReportWriteError(0);
    return 0;
  }
  try {
    handle->ResolveSwitches();
    const gifapi::Status status =
        gifapi::RunConversion(handle->inputs, handle->converter, CopyPath(outputPath), *handle, *handle, handle->pool);
    handle->RecordResult(status);
    // Only a failed write hands the system's reason on (gifapi.h).
    const bool writeFailed =
        status.code() == gifapi::ErrorCode::kCannotWrite || status.code() == gifapi::ErrorCode::kNoRoomToStage;
    // Last, so that nothing of the clean-up overwrites it.
    gifapi::platform::ReportWriteError(writeFailed ? status.systemError() : 0);
    const int32_t result = status.ok() ? 1 : 0;
    return result;
  } catch (const std::bad_alloc&) {
    // The converter goes first, so the memory it holds is given back before RecordResult runs.
    Guarded([&] { handle->converter.reset(); });
    Guarded([&] { handle->RecordResult(gifapi::Status(gifapi::ErrorCode::kOutOfMemory)); });
    gifapi::platform::ReportWriteError(0);
    return 0;
  } catch (...) {
    // Out of memory or another failure inside the conversion: the converter
    // is destroyed now so that it releases everything it holds (a video's
    // staged files included) before the host sees the result.
    Guarded([&] { handle->converter.reset(); });
    Guarded([&] { handle->RecordResult(gifapi::Status(gifapi::ErrorCode::kInternal)); });
    // No write failed: what errno holds now is not a write error's reason.
    gifapi::platform::ReportWriteError(0);
    return 0;
  }
}

// Each counter is loaded on its own with no ordering between them, so a polling thread may see a
// new step together with an older progress value. For a null handle the callers pass 0 for
// positions and 1 for totals, which reads as 0 of 1 and keeps a division by the total defined.
int32_t Get(GifApiConverter* handle, std::atomic<int32_t> ConverterHandle::*field, int32_t neutral) {
  return handle ? (handle->*field).load(std::memory_order_relaxed) : neutral;
}

}  // namespace

extern "C" {

// Null means that either starting the services or allocating the handle threw. If the start threw,
// the started flag is still false and the next call tries again.
GIFAPI_EXPORT GifApiConverter* GIFAPI_CALL GIFAPI_CreateConverter(void) {
  try {
    gifapi::EnsurePlatformStarted();
    return new GifApiConverter();
  } catch (...) {
    return nullptr;
  }
}

GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_DeleteConverter(GifApiConverter* handle) {
  if (!handle) return;
  // During a conversion (from its callback or another thread) the handle
  // goes when GIFAPI_StartConvert returns.
  if (!handle->DeleteNowOrWhenDone()) return;
  delete handle;  // a video converter removes its staged files as it goes
}

// Paths are appended in call order, and the same path may be added twice. If memory runs out, the
// list stays as it was and the host gets no sign of it.
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_AddInputFile(GifApiConverter* handle, const GifApiChar* path) {
  if (!handle || !path) return;
  Guarded([&] { (void)handle->UnlessConverting([&] { handle->inputs.push_back(CopyPath(path)); }); });
}

GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_StartConvert(GifApiConverter* handle, const GifApiChar* outputPath) {
  // -1 is kept for a null handle; 0 is a conversion that failed or was refused, and 1 a success.
  if (!handle) return -1;
  // This early return must not reach EndConversion: the running state belongs to the call that
  // began it, which will end it itself.
  if (!handle->TryBeginConversion()) {
    // The running conversion goes on; this call only says why it did nothing.
    handle->RecordResult(gifapi::Status(gifapi::ErrorCode::kBusy, "a conversion runs on this handle"));
    gifapi::platform::ReportWriteError(0);
    return 0;
  }
  const int32_t result = Convert(handle, outputPath);
  // True when the handle was deleted during the conversion, so the deletion falls to this call.
  // Destroying the converter may remove files and change errno, so the value ReportWriteError left
  // for the host is saved and put back. The result is a local copy and outlives the handle.
  if (handle->EndConversion()) {
    const int error = errno;
    delete handle;
    errno = error;
  }
  return result;
}

GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetFPS(GifApiConverter* handle, int32_t fps) {
  SetInt(handle, &ConverterHandle::fps, fps);
}
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetScaleFilter(GifApiConverter* handle, int32_t filter) {
  SetInt(handle, &ConverterHandle::scaleFilter, filter);
}
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetLoop(GifApiConverter* handle, int32_t loop) {
  SetInt(handle, &ConverterHandle::loop, loop);
}
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetWidth(GifApiConverter* handle, int32_t width) {
  SetInt(handle, &ConverterHandle::width, width);
}
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetFrameBlend(GifApiConverter* handle, int32_t enable) {
  SetFlag(handle, &ConverterHandle::frameBlend, enable);
}
// The argument is a switch and not a width: a nonzero value sets keepSize. GIFAPI_SetInputFPS
// treats keepFrames in the same way.
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetInputWidth(GifApiConverter* handle, int32_t enable) {
  SetFlag(handle, &ConverterHandle::keepSize, enable);
}
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetInputFPS(GifApiConverter* handle, int32_t enable) {
  SetFlag(handle, &ConverterHandle::keepFrames, enable);
}
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetCallback(GifApiConverter* handle, ProgressCallback callback) {
  if (handle) (void)handle->UnlessConverting([&] { handle->callback = callback; });
}

GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_GetStep(GifApiConverter* handle) {
  return Get(handle, &ConverterHandle::step, 0);
}
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_GetTotalStep(GifApiConverter* handle) {
  return Get(handle, &ConverterHandle::totalStep, 1);
}
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_GetProgress(GifApiConverter* handle) {
  return Get(handle, &ConverterHandle::progress, 0);
}
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_GetTotal(GifApiConverter* handle) {
  return Get(handle, &ConverterHandle::total, 1);
}

// Goes round UnlessConverting on purpose, since it has to work while a conversion runs, from the
// callback or another thread. The atomic store makes that possible, and passing 0 takes the
// request back.
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetCancel(GifApiConverter* handle, int32_t cancel) {
  if (handle) handle->cancel.store(cancel != 0, std::memory_order_relaxed);
}

// The extensions of gifapi_ext.h.

GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_SetOption(GifApiConverter* handle, int32_t option, int32_t value) {
  if (!handle) return -1;
  // Taken only while no conversion runs on the handle.
  const auto set = [handle](auto&& change) { return handle->UnlessConverting(change) ? 1 : 0; };
  switch (option) {
    case GIFAPIX_OPTION_THREADS:
      if (value < 0 || value > gifapi::kMaxThreads) return 0;
      return set([&] { handle->threadsOption = value; });
    case GIFAPIX_OPTION_TRACE:
      if (value < -1 || value > 1) return 0;
      return set([&] { handle->traceOption = value; });
    case GIFAPIX_OPTION_OPTIMIZE:
      if (value < 0 || value > 1) return 0;
      return set([&] { handle->optimize = value != 0; });
    case GIFAPIX_OPTION_LOSSY:
      if (value < 0 || value > gifapi::kMaxLossyLevel) return 0;
      return set([&] { handle->lossy = value; });
    case GIFAPIX_OPTION_COLORS:
      if (value < 2 || value > 256) return 0;
      return set([&] { handle->colors = value; });
    case GIFAPIX_OPTION_MAX_KIB:
      // The upper limit keeps the size in bytes within int32_t: 2097151 * 1024 is 2147482624,
      // while one KiB more would be 2^31.
      if (value < 0 || value > 2097151) return 0;
      return set([&] { handle->maxKiB = value; });
    case GIFAPIX_OPTION_MIN_COLORS:
      // 0 is accepted besides 2 to 256, so 1 and negative values are the small ones refused.
      if (value != 0 && (value < 2 || value > 256)) return 0;
      return set([&] { handle->minColors = value; });
    default:
      // Must come before the change: SetEditOption's own answer is dropped inside the lambda, so
      // without this test a refused value would still return 1.
      if (!gifapi::IsEditValue(option, value)) return 0;
      return set([&] { (void)gifapi::SetEditOption(*handle, option, value); });
  }
}

GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_GetOption(GifApiConverter* handle, int32_t option) {
  if (!handle) return 0;
  switch (option) {
    case GIFAPIX_OPTION_THREADS:
      return handle->threadsOption;
    case GIFAPIX_OPTION_TRACE:
      return handle->traceOption;
    case GIFAPIX_OPTION_OPTIMIZE:
      return handle->optimize ? 1 : 0;
    case GIFAPIX_OPTION_LOSSY:
      return handle->lossy;
    case GIFAPIX_OPTION_COLORS:
      return handle->colors;
    case GIFAPIX_OPTION_MAX_KIB:
      return handle->maxKiB;
    case GIFAPIX_OPTION_MIN_COLORS:
      return handle->minColors;
    case GIFAPIX_OPTION_COLORS_KEPT:
      // Without a converter, as before the first conversion or after one that threw, these results
      // have neutral values. Lossy uses -1 because 0 is a level that can be set.
      return handle->converter ? handle->converter->ColorsKept() : 0;
    case GIFAPIX_OPTION_LOSSY_KEPT:
      return handle->converter ? handle->converter->LossyKept() : -1;
    case GIFAPIX_OPTION_SIZE_KIB:
      // Rounds up to whole KiB: 1024 bytes give 2047 / 1024 = 1, and 1025 bytes give 2048 / 1024 =
      // 2.
      return handle->converter ? static_cast<int32_t>((handle->converter->CodedBytes() + 1023) / 1024) : 0;
    default:
      return gifapi::GetEditOption(*handle, option);
  }
}

GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_GetErrorCode(GifApiConverter* handle) {
  return handle ? static_cast<int32_t>(handle->lastError) : GIFAPIX_ERROR_NONE;
}

GIFAPI_EXPORT const char* GIFAPI_CALL GIFAPIX_GetErrorMessage(GifApiConverter* handle) {
  // The pointer leads into the handle's own string, so it holds only until that message changes or
  // the handle is deleted. A host that needs the text longer has to copy it.
  return handle ? handle->lastMessage.c_str() : "";
}

namespace {

// Gives null for a null handle or an index outside the list, so both callers share one check. The
// pointer leads into the vector, which Convert clears at the start of the next conversion.
const ConverterHandle::Skipped* SkippedAt(GifApiConverter* handle, int32_t index) {
  if (!handle || index < 0 || static_cast<size_t>(index) >= handle->skipped.size()) return nullptr;
  return &handle->skipped[static_cast<size_t>(index)];
}

}  // namespace

GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_GetSkippedCount(GifApiConverter* handle) {
  return handle ? static_cast<int32_t>(handle->skipped.size()) : 0;
}

GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_GetSkippedInput(GifApiConverter* handle, int32_t index) {
  const ConverterHandle::Skipped* skipped = SkippedAt(handle, index);
  return skipped ? skipped->input : -1;
}

GIFAPI_EXPORT const char* GIFAPI_CALL GIFAPIX_GetSkipped(GifApiConverter* handle, int32_t index) {
  const ConverterHandle::Skipped* skipped = SkippedAt(handle, index);
  // The text belongs to the list entry and goes with it when the next conversion starts or the
  // handle is deleted.
  return skipped ? skipped->why.c_str() : "";
}

}  // extern "C"
