/*
 * Prints the reading stage's progress to standard output while the switch is on. The public
 * methods test on_ before writing and end in one fwrite, so a path containing a percent sign is
 * printed as it is. Lines with numbers go through a fixed stack buffer first; the others are
 * written from strings.
 */
#include "source/trace.h"

#include <cinttypes>
#include <cstdio>

#include "platform/environment.h"
#include "platform/utf.h"
#include "platform/video_reader.h"

namespace gifapi {
namespace {

void WriteText(const char* text, size_t length) { std::fwrite(text, 1, length, stdout); }

void WriteText(const std::string& text) { WriteText(text.data(), text.size()); }

template <typename... Args>
void WriteFormatted(const char* format, Args... args) {
  char line[96];
  // snprintf returns the length the full text needs, not what it stored, so the count is cut to
  // 95, the room left beside the closing 0. A negative result writes nothing.
  const int n = std::snprintf(line, sizeof line, format, args...);
  if (n > 0) WriteText(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

// The failure line's number for each kind of failure: the media framework's
// codes that readers of these lines know (a refused format, memory, a stop or
// anything else).
uint32_t FailureNumber(ErrorCode code) {
  switch (code) {
    case ErrorCode::kUnsupported:
      return 0xC00D36B4u;
    case ErrorCode::kInvalidArgument:
      return 0xC00D36B2u;
    case ErrorCode::kOutOfMemory:
      return 0x8007000Eu;
    default:
      // Kinds without a case share this number, kStopped and kNoRoomToStage among them.
      return 0x80004005u;
  }
}

}  // namespace

Trace Trace::FromEnvironment() {
  const auto value = platform::EnvironmentValue("GIFAPI_TRACE");
  // Just the exact value "0" turns tracing off; "false", for instance, leaves it on.
  return Trace(!value || *value != "0");
}

void Trace::Open(const std::u16string& path) const {
  if (on_) WriteText("open" + platform::Utf16ToUtf8(path) + "\n");
}

void Trace::Read(int32_t readNumber, uint32_t streamIndex, int64_t sampleTime) const {
  if (on_)
    WriteFormatted("Frame %d : Stream %d (%" PRId64 ")\n", readNumber, static_cast<int32_t>(streamIndex), sampleTime);
}

void Trace::Flags(uint32_t flags) const {
  static constexpr struct {
    uint32_t flag;
    const char* text;
  } kLines[] = {
      {platform::kFlagEndOfStream, "\tEnd of stream\n"},
      {platform::kFlagNewStream, "\tNew stream\n"},
      {platform::kFlagNativeTypeChanged, "\tNative type changed\n"},
      {platform::kFlagCurrentTypeChanged, "\tCurrent type changed\n"},
      {platform::kFlagStreamTick, "\tStream tick\n"},
  };
  if (!on_) return;
  for (const auto& line : kLines) {
    // The table's order sets the order of the lines, and bits missing from it print nothing.
    if (flags & line.flag) WriteText(std::string(line.text));
  }
}

void Trace::Processed(int32_t sampleCount) const {
  if (on_) WriteFormatted("Processed %d samples\n", sampleCount);
}

void Trace::Failed(const Status& status) const {
  if (on_) WriteFormatted("ProcessSamples FAILED, hr = 0x%x\n", static_cast<unsigned>(FailureNumber(status.code())));
}

}  // namespace gifapi
