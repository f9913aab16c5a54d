#pragma once
// Notes that the DLL is being detached because the process ends (see
// dll_main.cpp): the unload then leaves the platform services alone.

namespace gifapi::platform {

void NoteProcessExit();

}  // namespace gifapi::platform
