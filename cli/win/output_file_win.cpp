// The pending output on Windows: a uniquely named file beside the output,
// moved over it (replacing an existing file) when the conversion succeeded.

#include <windows.h>

#include <system_error>

#include "output_file.h"

namespace gifconv {
namespace fs = std::filesystem;

bool PendingOutput::Create(std::string& error) {
  const fs::path folder = final_.has_parent_path() ? final_.parent_path() : fs::path(".");
  DWORD error_code = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 1000 && error_code == ERROR_FILE_EXISTS; ++attempt) {
    const unsigned number = (GetTickCount() + GetCurrentProcessId() * 7919u + attempt) & 0xFFFFFFu;
    wchar_t suffix[16];
    swprintf(suffix, 16, L".partial-%06X", number);
    const fs::path candidate = folder / (L"." + final_.filename().wstring() + suffix);
    const HANDLE file =
        CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      temporary_ = candidate;
      return true;
    }
    error_code = GetLastError();
    if (error_code == ERROR_ALREADY_EXISTS) error_code = ERROR_FILE_EXISTS;
  }
  error = "cannot write in folder '" + folder.string() +
          "': " + std::system_category().message(static_cast<int>(error_code));
  return false;
}

bool PendingOutput::Commit(std::string& error) {
  if (!MoveFileExW(temporary_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    error =
        "cannot write '" + final_.string() + "': " + std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace gifconv
