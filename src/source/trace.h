#pragma once
// The reading stage's trace lines on standard output. Each line is formatted
// here and written as it is, never used as a format string.

#include <cstdint>
#include <string>

namespace gifapi {

void TraceOpen(const std::u16string& path);
void TraceRead(int32_t readNumber, uint32_t streamIndex, int64_t sampleTime);
// One line per flag set, in a fixed order.
void TraceFlags(uint32_t flags);
void TraceProcessed(int32_t sampleCount);
void TraceFailed(int32_t status);

}  // namespace gifapi
