// The library reads its switches through the Win32 environment.

#include <windows.h>

#include "library_trace.h"

namespace gifconv {

void SetLibraryTrace(bool on) { SetEnvironmentVariableW(L"GIFAPI_TRACE", on ? L"1" : L"0"); }

}  // namespace gifconv
