// The DLL's entry point. It reports success for every reason, and notes one
// thing: whether the detach is the end of the process, so that the unload
// (the static destructors, run after this) leaves Media Foundation, GDI+ and
// COM alone then. Their threads are already gone at that point and GDI+ must
// not be shut down from the loader's callback; the system reclaims all of it.
// A FreeLibrary still shuts them down.

#include <windows.h>

#include "platform/win/process_exit.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) gifapi::platform::NoteProcessExit();
  return TRUE;
}
