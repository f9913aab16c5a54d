#include "thread_switch.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace gifconv {

int32_t ProcessorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int32_t>(n);
}

void SetLibraryThreads(std::optional<int32_t> threads) {
  const std::string value = std::to_string(threads ? *threads : ProcessorCount());
#ifdef _WIN32
  _putenv_s("GIFAPI_THREADS", value.c_str());
#else
  setenv("GIFAPI_THREADS", value.c_str(), 1);
#endif
}

}  // namespace gifconv
