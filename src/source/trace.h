#pragma once
// The reading stage's trace lines on standard output. Each line is formatted
// here and written as it is, never used as a format string.

#include <cstdint>
#include <string>

#include "common/status.h"

namespace gifapi {

class Trace {
 public:
  // On unless the host set GIFAPI_TRACE=0. A conversion makes its own when it
  // starts, so a host can change the switch between conversions.
  static Trace FromEnvironment();
  explicit Trace(bool on) : on_(on) {}

  bool on() const { return on_; }
  void Open(const std::u16string& path) const;
  void Read(int32_t readNumber, uint32_t streamIndex, int64_t sampleTime) const;
  // One line per flag set, in a fixed order.
  void Flags(uint32_t flags) const;
  void Processed(int32_t sampleCount) const;
  // The line shows the result number the reading stage's failure line has
  // always carried for this kind of failure.
  void Failed(const Status& status) const;

 private:
  bool on_;
};

}  // namespace gifapi
