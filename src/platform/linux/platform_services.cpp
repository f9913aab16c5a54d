#include "platform/platform_services.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace gifapi::platform {

void StartServices() { av_log_set_level(AV_LOG_QUIET); }

void StopServices() {}

namespace {

// What one more thread may take of the address space: an allocator arena
// (glibc reserves 64 MiB) and a stack (8 MiB), once for a worker of the pool
// and once for a thread of the video decoder.
constexpr int64_t kAddressPerThread = int64_t{2} * (int64_t{72} << 20);

// The address space mapped now; 0 when it cannot be told.
int64_t MappedBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  long long pages = 0;
  const bool read = std::fscanf(statm, "%lld", &pages) == 1;
  std::fclose(statm);
  return read ? pages * static_cast<int64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

int32_t ThreadsWithinMemoryLimit(int32_t threads) {
  if (threads <= 1) return threads;
  int64_t limit = INT64_MAX;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit bound{};
    if (::getrlimit(resource, &bound) == 0 && bound.rlim_cur != RLIM_INFINITY)
      limit = std::min<int64_t>(limit, static_cast<int64_t>(bound.rlim_cur));
  }
  if (limit == INT64_MAX) return threads;
  // Half of what is left stays for the frames.
  const int64_t fit = (limit - MappedBytes()) / 2 / kAddressPerThread;
  return static_cast<int32_t>(std::clamp<int64_t>(fit, 1, threads));
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace gifapi::platform
