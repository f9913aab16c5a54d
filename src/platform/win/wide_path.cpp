#include "platform/win/wide_path.h"

#include <windows.h>

#include <vector>

namespace gifapi::platform {
namespace {

// CreateDirectoryW's limit: a folder path must leave room for an 8.3 name.
constexpr size_t kShortPathLimit = MAX_PATH - 12;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::wstring WideString(const std::u16string& path) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return std::wstring(path.begin(), path.end());
}

std::wstring Win32Path(const std::u16string& path) {
  std::wstring wide = WideString(path);
  if (wide.size() < kShortPathLimit || StartsWith(wide, L"\\\\?\\")) return wide;
  // The prefix turns off the usual normalisation: resolve relative parts,
  // "." and ".." and forward slashes first, in a buffer as long as needed.
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::vector<wchar_t> full(needed);
  const DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return wide;
  std::wstring absolute(full.data(), got);
  if (StartsWith(absolute, L"\\\\.\\")) return absolute;  // device paths stay as they are
  if (StartsWith(absolute, L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

}  // namespace gifapi::platform
