/*
 * Settles the thread count, the trace flag and the processor probe before a conversion begins.
 */
#include "convert/conversion_switches.h"

#include "common/cpu.h"
#include "common/thread_pool.h"
#include "platform/platform_services.h"
#include "source/trace.h"

namespace gifapi {

void ResolveSwitches(ConversionSettings& settings, int32_t threadsOption, int32_t traceOption) {
  // The memory limit is applied to the host's own count as well.
  settings.threads = platform::ThreadsWithinMemoryLimit(threadsOption > 0 ? threadsOption : ThreadsFromEnvironment());
  settings.trace = traceOption >= 0 ? traceOption != 0 : Trace::FromEnvironment().on();
  ProbeProcessor();
}

}  // namespace gifapi
