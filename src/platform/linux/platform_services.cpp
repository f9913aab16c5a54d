#include "platform/platform_services.h"

#include <malloc.h>

extern "C" {
#include <libavutil/log.h>
}

namespace gifapi::platform {

void StartServices() { av_log_set_level(AV_LOG_QUIET); }

void StopServices() {}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace gifapi::platform
