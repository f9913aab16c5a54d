/*
 * Passes the thread count through GIFAPI_THREADS, replacing an inherited value; without a count,
 * ProcessorCount() decides.
 */
#include <cstdlib>
#include <string>

#include "thread_switch.h"

namespace gifconv {

void SetLibraryThreads(std::optional<int32_t> threads) {
  const std::string value = std::to_string(threads ? *threads : ProcessorCount());
  setenv("GIFAPI_THREADS", value.c_str(), 1);
}

}  // namespace gifconv
