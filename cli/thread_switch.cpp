/*
 * Counts the processors, taking 1 when the standard library reports 0 for unknown.
 */
#include "thread_switch.h"

#include <thread>

namespace gifconv {

int32_t ProcessorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int32_t>(n);
}

}  // namespace gifconv
