#pragma once
// The Windows backend's own results (Win32 error codes, HRESULTs, GDI+
// statuses) become the library's Status here, at the backend's edge.

#include <windows.h>

#include <string>
#include <string_view>

#include "common/status.h"

namespace gifapi::platform {

// The thread's last Win32 error as a Status: memory or handles running out
// are kOutOfMemory; a full disk carries ENOSPC.
Status Win32Status(DWORD error, ErrorCode code, const std::u16string& path, std::string_view what);
// An HRESULT the same way; success is Ok.
Status HresultStatus(HRESULT result, ErrorCode code, const std::u16string& path, std::string_view what);

}  // namespace gifapi::platform
