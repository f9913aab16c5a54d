// Keeps the library's trace lines off stdout on Windows: the descriptor is
// pointed at the null device while a conversion runs.

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "stdout_guard.h"

namespace gifconv {

StdoutSilencer::StdoutSilencer(bool active, bool toStderr) {
  if (!active) return;
  std::fflush(stdout);
  if (toStderr) {
    saved_ = _dup(_fileno(stdout));
    if (saved_ >= 0) _dup2(_fileno(stderr), _fileno(stdout));
    return;
  }
  const int null = _open("NUL", _O_WRONLY | _O_NOINHERIT);
  if (null < 0) return;
  saved_ = _dup(_fileno(stdout));
  if (saved_ >= 0) _dup2(null, _fileno(stdout));
  _close(null);
}

StdoutSilencer::~StdoutSilencer() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  _dup2(saved_, _fileno(stdout));
  _close(saved_);
}

}  // namespace gifconv
