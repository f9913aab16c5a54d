#include <cstdlib>
#include <string>

#include "thread_switch.h"

namespace gifconv {

// _putenv_s changes the C runtime's copy, which the library's getenv reads.
void SetLibraryThreads(std::optional<int32_t> threads) {
  const std::string value = std::to_string(threads ? *threads : ProcessorCount());
  _putenv_s("GIFAPI_THREADS", value.c_str());
}

}  // namespace gifconv
