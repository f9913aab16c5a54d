// The console on Windows. Ctrl-C arrives on a thread of its own, hence the
// atomic flag; declining the second one lets the default handler end the
// program.

#include <windows.h>
#include <io.h>

#include <atomic>
#include <cstdio>

#include "console.h"

namespace gifconv {
namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void CatchInterrupt() { SetConsoleCtrlHandler(OnControl, TRUE); }

void ReleaseInterrupt() { SetConsoleCtrlHandler(OnControl, FALSE); }

bool Interrupted() { return interrupted.load(); }

}  // namespace gifconv
