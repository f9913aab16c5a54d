// COM, Media Foundation and GDI+, started once for the process and shut
// down in the order Media Foundation, GDI+, COM.

#include <windows.h>
#include <objbase.h>
#include <mfapi.h>
#include <gdiplus.h>

#include "platform/platform_services.h"
#include "platform/win/process_exit.h"

namespace gifapi::platform {
namespace {

ULONG_PTR gdiplusToken = 0;
// CoUninitialize balances only a CoInitializeEx that succeeded: a thread
// already in another apartment keeps its own initialisation.
bool comInitialized = false;
bool processExiting = false;

}  // namespace

void NoteProcessExit() { processExiting = true; }

void StartServices() {
  comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  MFStartup(0x00020070, MFSTARTUP_FULL);
  Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, nothing suppressed
  Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr);
}

void StopServices() {
  if (processExiting) return;
  MFShutdown();
  Gdiplus::GdiplusShutdown(gdiplusToken);
  gdiplusToken = 0;
  if (comInitialized) CoUninitialize();
  comInitialized = false;
}

// The process heap gives freed blocks back by itself.
void ReleaseFreeMemory() {}

// A 32-bit process has 2 GiB to itself, and no limit is set on it.
int32_t ThreadsWithinMemoryLimit(int32_t threads) { return threads; }

}  // namespace gifapi::platform
