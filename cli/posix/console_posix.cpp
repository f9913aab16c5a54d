#include <unistd.h>

#include <csignal>

#include "console.h"

namespace gifconv {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

void CatchInterrupt() { std::signal(SIGINT, OnInterrupt); }

void ReleaseInterrupt() { std::signal(SIGINT, SIG_DFL); }

bool Interrupted() { return interrupted != 0; }

}  // namespace gifconv
