// The environment through the Win32 call, not the C runtime's copy: a host
// on another runtime (Python, .NET) sets variables with
// SetEnvironmentVariableW, which that copy never sees.

#include <windows.h>

#include <string>

#include "platform/environment.h"
#include "platform/utf.h"

namespace gifapi::platform {

std::optional<std::string> EnvironmentValue(const char* name) {
  const std::u16string wideName = Utf8ToUtf16(name);
  const auto* wide = reinterpret_cast<const wchar_t*>(wideName.c_str());
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // n counts the terminator when the buffer was short
  }
  return Utf16ToUtf8(std::u16string(value.begin(), value.end()));
}

}  // namespace gifapi::platform
