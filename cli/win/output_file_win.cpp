// The pending output on Windows: a uniquely named file beside the output,
// moved over it (replacing an existing file) when the conversion succeeded;
// for standard output one in the temporary folder, copied out at the end.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "output_file.h"

namespace gifconv {
namespace fs = std::filesystem;

namespace {

// Leaves an empty, closed file behind to reserve the name. Only a name already taken leads to
// another try; any other error ends the loop and is handed back, as is ERROR_FILE_EXISTS after
// 1000 taken names.
bool MakeTemporary(const fs::path& folder, const wchar_t* stem, fs::path& made, DWORD& error_code) {
  error_code = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 1000 && error_code == ERROR_FILE_EXISTS; ++attempt) {
    // Time and process id set the starting point, attempt steps to the next number, and the mask
    // keeps it to six hex digits.
    const unsigned number = (GetTickCount() + GetCurrentProcessId() * 7919u + attempt) & 0xFFFFFFu;
    wchar_t suffix[16];
    swprintf(suffix, 16, L"%06X", number);
    const fs::path candidate = folder / (std::wstring(stem) + suffix);
    // CREATE_NEW fails on an existing name, so another file is never opened or emptied.
    const HANDLE file =
        CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      made = candidate;
      return true;
    }
    error_code = GetLastError();
    if (error_code == ERROR_ALREADY_EXISTS) error_code = ERROR_FILE_EXISTS;
  }
  return false;
}

std::string SystemText(DWORD code) {
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return "no space left on the device";
  return std::system_category().message(static_cast<int>(code));
}

}  // namespace

// Also removes the file after a successful copy to standard output, where committed_ stays false.
// The error_code form keeps remove from throwing here.
PendingOutput::~PendingOutput() {
  if (!committed_ && !temporary_.empty()) {
    std::error_code ec;
    fs::remove(temporary_, ec);
  }
}

fs::path PendingOutput::writePath() const { return temporary_; }

bool PendingOutput::Create(std::string& error, bool& usage) {
  usage = false;
  DWORD code = 0;
  if (requested_ == "-") {
    copy_ = true;
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    // GetTempPathW returns 0 on failure and the size needed when the buffer is too small; both
    // fall back to the current folder.
    const fs::path folder = length > 0 && length <= MAX_PATH ? fs::path(base) : fs::path(".");
    if (MakeTemporary(folder, L"gifconv-", temporary_, code)) return true;
    error = "cannot make a temporary file in '" + folder.string() + "': " + SystemText(code);
    return false;
  }
  std::error_code ec;
  // A path that does not exist yet is no folder and passes.
  if (fs::is_directory(requested_, ec)) {
    usage = true;
    error = "output '" + requested_.string() + "' is a folder";
    return false;
  }
  target_ = requested_;
  // A short name of its own, so that a long output name still leaves room.
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  if (MakeTemporary(folder, L".gifconv-", temporary_, code)) return true;
  error = "cannot write in folder '" + folder.string() + "': " + SystemText(code);
  return false;
}

bool PendingOutput::Commit(std::string& error) {
  if (copy_) {
    std::ifstream in(temporary_, std::ios::binary);
    // In text mode each 0x0A byte of the GIF would go out as 0D 0A.
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<char> buffer(1 << 16);
    // The last, short read fails but still has bytes to write: 150000 bytes come as 65536, 65536
    // and 18928, then 0 ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      const size_t got = static_cast<size_t>(in.gcount());
      if (std::fwrite(buffer.data(), 1, got, stdout) != got) {
        error = "cannot write standard output: " + WriteFailureText(errno);
        return false;
      }
    }
    // fwrite may only have filled the buffer, so a write error can first show here.
    if (std::fflush(stdout) != 0) {
      error = "cannot write standard output: " + WriteFailureText(errno);
      return false;
    }
    return true;
  }
  if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    error = "cannot write '" + requested_.string() + "': " + SystemText(GetLastError());
    return false;
  }
  // Set only after the move, so that after a failed one the destructor still removes the temporary
  // file.
  committed_ = true;
  return true;
}

}  // namespace gifconv
