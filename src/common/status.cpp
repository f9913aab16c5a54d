/*
 * Supplies the fixed text that Status::message() falls back on when a Status carries no message of
 * its own.
 */
#include "common/status.h"

namespace gifapi {

// The switch has no default label, so a compiler that checks enum switches can point out a code
// added without a text. kInternal breaks out to the last return, which also serves a value outside
// the enum; kOk gives an empty text.
const char* DefaultMessage(ErrorCode code) {
  switch (code) {
    case ErrorCode::kOk:
      return "";
    case ErrorCode::kInvalidArgument:
      return "an option or the input list cannot be used";
    case ErrorCode::kInputUnreadable:
      return "an input could not be read";
    case ErrorCode::kUnsupported:
      return "the input is of a kind that cannot be converted";
    case ErrorCode::kTooLarge:
      return "the picture is too large";
    case ErrorCode::kAreaFilterEnlarges:
      return "the area filter cannot enlarge";
    case ErrorCode::kNoRoomToStage:
      return "the frames could not be staged";
    case ErrorCode::kCannotWrite:
      return "the GIF could not be written";
    case ErrorCode::kStopped:
      return "the conversion was stopped";
    case ErrorCode::kOutOfMemory:
      return "out of memory";
    case ErrorCode::kBusy:
      return "a conversion is running on this converter";
    case ErrorCode::kOverSizeLimit:
      return "the GIF does not fit in the size limit";
    case ErrorCode::kInternal:
      break;
  }
  return "the conversion failed";
}

}  // namespace gifapi
