#include "common/prepare_pages.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace gifapi {

void PreparePagesForWrite(void* begin, size_t bytes) noexcept {
#if defined(_WIN32) || !defined(MADV_POPULATE_WRITE)
  (void)begin;
  (void)bytes;
#else
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(begin) / page * page;
  const auto end = reinterpret_cast<uintptr_t>(begin) + bytes;
  // Kernels before 5.14 refuse the call: the pages then fault in as before.
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

}  // namespace gifapi
