/*
 * Points standard output at the null device for the object's lifetime; saved_ keeps the real one,
 * or -1 when there is nothing to restore.
 */
#include "stdout_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace gifconv {

StdoutSilencer::StdoutSilencer(bool active) {
  if (!active) return;
  std::fflush(stdout);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  saved_ = ::dup(STDOUT_FILENO);
  if (saved_ >= 0) ::dup2(null, STDOUT_FILENO);
  ::close(null);
}

StdoutSilencer::~StdoutSilencer() {
  if (saved_ < 0) return;
  // Flushed before the switch back, or buffered text would reach the real output.
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

}  // namespace gifconv
