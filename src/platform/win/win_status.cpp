/*
 * Translates Windows errors into the library's Status by way of errno values. Win32 codes are
 * mapped through one table, and an HRESULT that wraps a Win32 code is unwrapped and sent the same
 * way.
 */
#include "platform/win/win_status.h"

#include <cerrno>

#include "platform/system_error.h"

namespace gifapi::platform {

namespace {

// The errno value a host sees for a Win32 error; 0 when none fits.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_WRITE_FAULT:
      return EIO;
    default:
      // Win32Status passes this 0 on to ErrnoStatus, so an unmapped code still yields a Status.
      return 0;
  }
}

}  // namespace

Status Win32Status(DWORD error, ErrorCode code, const std::u16string& path, std::string_view what) {
  return ErrnoStatus(ErrnoOf(error), code, path, what);
}

Status HresultStatus(HRESULT result, ErrorCode code, const std::u16string& path, std::string_view what) {
  if (SUCCEEDED(result)) return Status::Ok();
  if (result == E_OUTOFMEMORY) return ErrnoStatus(ENOMEM, code, path, what);
  // For example 0x80070070 has the Win32 facility and code 112, ERROR_DISK_FULL, so it carries
  // ENOSPC.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return Win32Status(HRESULT_CODE(result), code, path, what);
  return FileStatus(code, path, what);
}

}  // namespace gifapi::platform
