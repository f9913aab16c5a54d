#pragma once
// The library's one error type: every layer returns a Status, and the export
// boundary turns it into what the host sees (the 0/1 result, errno, and the
// code and message the second public header hands out).

#include <cstdint>
#include <string>
#include <utility>

namespace gifapi {

// The values are the public GIFAPIX_ERROR_ codes; never renumber them.
enum class ErrorCode : int32_t {
  kOk = 0,
  kInvalidArgument = 1,     // an option or input list no conversion can use
  kInputUnreadable = 2,     // an input cannot be opened or decoded (the message names it)
  kUnsupported = 3,         // an input kind this library does not convert
  kTooLarge = 4,            // an image, frame or output beyond what can be held
  kAreaFilterEnlarges = 5,  // the area filter only reduces
  kNoRoomToStage = 6,       // the staged frames cannot be written or read back
  kCannotWrite = 7,         // the GIF cannot be created or written
  kStopped = 8,             // the host's callback or cancel flag stopped it
  kOutOfMemory = 9,         // memory or descriptors ran out
  kBusy = 10,               // the handle is converting already
  kInternal = 11,           // anything else
  kOverSizeLimit = 12,      // even the smallest GIF tried is over the size limit
};

// The code's fixed English text, used when no message was given.
const char* DefaultMessage(ErrorCode code);

class [[nodiscard]] Status {
 public:
  Status() = default;
  explicit Status(ErrorCode code) : code_(code) {}
  Status(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}
  // `systemError` is the errno value behind a failed write (ENOSPC for a
  // full disk), which the export boundary hands on to the host.
  Status(ErrorCode code, std::string message, int systemError)
      : code_(code), message_(std::move(message)), systemError_(systemError) {}
  static Status Ok() { return Status(); }

  bool ok() const { return code_ == ErrorCode::kOk; }
  ErrorCode code() const { return code_; }
  // UTF-8; the code's own text when none was given.
  std::string message() const { return message_.empty() ? DefaultMessage(code_) : message_; }
  // 0 when no system call's failure is behind it.
  int systemError() const { return systemError_; }
  // The same failure, message and system error under `code`, for a caller
  // that knows what it means to the conversion; success and running out of
  // memory stay as they are.
  Status As(ErrorCode code) const {
    if (ok() || code_ == ErrorCode::kOutOfMemory) return *this;
    return Status(code, message_, systemError_);
  }

 private:
  ErrorCode code_ = ErrorCode::kOk;
  std::string message_;
  int systemError_ = 0;
};

}  // namespace gifapi

// Returns the status of `expr` from the enclosing function when it failed.
#define GIFAPI_RETURN_IF_ERROR(expr)                 \
  do {                                               \
    ::gifapi::Status gifapi_status_ = (expr);        \
    if (!gifapi_status_.ok()) return gifapi_status_; \
  } while (false)
