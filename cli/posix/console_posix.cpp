#include <unistd.h>

#include <csignal>

#include "console.h"

namespace gifconv {
namespace {

// The signal that asked to stop, 0 while none did.
volatile std::sig_atomic_t interrupted = 0;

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

bool Interrupted() { return interrupted != 0; }

int InterruptedStatus() { return 128 + interrupted; }

}  // namespace gifconv
