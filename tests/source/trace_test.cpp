/*
 * Checks that GIFAPI_TRACE decides whether trace lines reach stdout, and that it is read once,
 * when the trace is made. Each test sets the variable for a scope, makes a trace and compares its
 * captured output.
 */
#include "source/trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace gifapi {
namespace {

// Sets or clears GIFAPI_TRACE for one scope.
class TraceSwitch {
 public:
  explicit TraceSwitch(const char* value) {
    if (value)
      setenv("GIFAPI_TRACE", value, 1);
    else
      unsetenv("GIFAPI_TRACE");
  }
  // Clears the variable rather than restoring an earlier value.
  ~TraceSwitch() { unsetenv("GIFAPI_TRACE"); }
};

std::string Written(const Trace& trace) {
  testing::internal::CaptureStdout();
  trace.Open(u"clip.mp4");
  trace.Read(1, 0, 0);
  trace.Flags(~0u);
  trace.Processed(1);
  trace.Failed(Status(ErrorCode::kInternal));
  return testing::internal::GetCapturedStdout();
}

TEST(Trace, OnlyZeroSilencesTheLines) {
  // Only the exact text "0" silences; unset, empty and "00" do not.
  const struct {
    const char* value;
    bool on;
  } kCases[] = {{nullptr, true}, {"0", false}, {"1", true}, {"", true}, {"00", true}, {"off", true}};
  for (const auto& c : kCases) {
    const TraceSwitch set(c.value);
    const Trace trace = Trace::FromEnvironment();
    const std::string text = Written(trace);
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(trace.on(), c.on);
    if (c.on)
      EXPECT_EQ(text.rfind("openclip.mp4\nFrame 1 : Stream 0 (0)\n\tEnd of stream\n", 0), 0u) << text;
    else
      EXPECT_EQ(text, "");
  }
}

TEST(Trace, TheSwitchIsReadWhenTheTraceIsMade) {
  std::optional<Trace> trace;
  {
    const TraceSwitch set("0");
    trace.emplace(Trace::FromEnvironment());
  }
  // The variable is unset by now, which would allow output, so silence shows that the trace kept
  // its setting.
  EXPECT_EQ(Written(*trace), "");
}

}  // namespace
}  // namespace gifapi
