#include <unistd.h>

#include <atomic>
#include <csignal>

#include "console.h"

namespace gifconv {
namespace {

// The signal that asked to stop, 0 while none did. Atomic, since a batch's
// jobs read it on their own threads; lock-free, so the handler may set it.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStop(int signal) { interrupted = signal; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Handle(void (*handler)(int)) {
  for (const int s : kStopSignals) {
    // Without SA_RESTART, so that a blocking wait ends at the signal.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

}  // namespace

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

void CatchInterrupt() { Handle(OnStop); }

void ReleaseInterrupt() { Handle(SIG_DFL); }

bool Interrupted() { return interrupted.load() != 0; }

int InterruptedStatus() { return 128 + interrupted.load(); }

}  // namespace gifconv
