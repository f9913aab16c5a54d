#include "common/release_pages.h"

#include <cstdint>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace gifapi {

void ReleasePages(void* begin, size_t bytes) noexcept {
#ifdef _WIN32
  // The heap owns the pages there; they go back when the buffer is freed.
  (void)begin;
  (void)bytes;
#else
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + bytes) / page * page;
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
#endif
}

}  // namespace gifapi
