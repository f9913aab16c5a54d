// The console on Windows. Ctrl-C and Ctrl-Break arrive on a thread of their
// own, hence the atomic flag; every one is taken, so that the conversion
// stops at its checkpoint and cleans up.

#include <windows.h>
#include <io.h>

#include <atomic>
#include <cstdio>

#include "console.h"

namespace gifconv {
namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  return TRUE;
}

}  // namespace

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void CatchInterrupt() { SetConsoleCtrlHandler(OnControl, TRUE); }

void ReleaseInterrupt() { SetConsoleCtrlHandler(OnControl, FALSE); }

bool Interrupted() { return interrupted.load(); }

int InterruptedStatus() { return 130; }

}  // namespace gifconv
