#include "platform/platform_services.h"

extern "C" {
#include <libavutil/log.h>
}

namespace gifapi::platform {

void StartServices() { av_log_set_level(AV_LOG_QUIET); }

void StopServices() {}

}  // namespace gifapi::platform
