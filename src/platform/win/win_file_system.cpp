// The file layer on the Win32 wide-character calls. Long paths work through
// Win32Path; the unique staging names are made here rather than with
// GetTempFileNameW, whose folder and result are limited to 260 code units.

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>
// windows.h makes ReplaceFile a macro for ReplaceFileW, which would rename
// the portable function defined here and leave its callers unresolved.
#undef ReplaceFile

#include <algorithm>
#include <vector>

#include <vector>

#include "platform/file_system.h"
#include "platform/system_error.h"
#include "platform/utf.h"
#include "platform/win/wide_path.h"
#include "platform/win/win_status.h"

// windows.h names ReplaceFileW so; here the name is the library's own.
#undef ReplaceFile

namespace gifapi::platform {

// Win32Path turns forward slashes into this one only for paths near the length limit; shorter
// paths keep both kinds, so code that splits a path must accept either, as FolderOf does.
char16_t PathSeparator() { return u'\\'; }

// Any failure, not only a missing name, gives the default value: a path in a folder that may not
// be read looks the same as one that does not exist. For a link the attributes are the link's own,
// not its target's.
FileAttributes PathAttributes(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(Win32Path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  return {true, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

namespace {

// Turns the BOOL of a Win32 call into a Status. It is called with the call's result directly as
// its argument, so that GetLastError still holds that call's error; another Win32 call in between
// could overwrite it.
Status Checked(BOOL done, const std::u16string& path, std::string_view what) {
  if (done) return Status::Ok();
  return Win32Status(GetLastError(), ErrorCode::kCannotWrite, path, what);
}

}  // namespace

// A folder that already exists is a failure here (EEXIST), and parent folders are not made.
Status MakeFolder(const std::u16string& path) {
  return Checked(CreateDirectoryW(Win32Path(path).c_str(), nullptr), path, "cannot make the folder");
}

// Fails on a folder that still has entries; nothing is removed recursively.
Status RemoveEmptyFolder(const std::u16string& path) {
  return Checked(RemoveDirectoryW(Win32Path(path).c_str()), path, "cannot remove the folder");
}

Status RemoveFile(const std::u16string& path) {
  return Checked(DeleteFileW(Win32Path(path).c_str()), path, "cannot remove the file");
}

// Without MOVEFILE_COPY_ALLOWED the move is a rename within one volume, so it fails rather than
// falling back to a slow copy when `from` and `to` are on different drives. Errors name `to`, even
// when `from` is what is missing.
Status ReplaceFile(const std::u16string& from, const std::u16string& to) {
  return Checked(MoveFileExW(Win32Path(from).c_str(), Win32Path(to).c_str(), MOVEFILE_REPLACE_EXISTING), to,
                 "cannot be replaced");
}

// Copies the bytes in blocks of 64 KiB into whatever file `to` names, creating or emptying it
// first. The two paths must name different files, since `to` is truncated before the first read. A
// failure midway leaves `to` partly written.
Status CopyFileOver(const std::u16string& from, const std::u16string& to) {
  const int in = _wopen(Win32Path(from).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (in < 0) return ErrnoStatus(errno, ErrorCode::kCannotWrite, from, "cannot be read");
  int out = -1;
  // If this fails, `out` stays negative and the loop is skipped, but control still reaches the
  // closing of `in` below.
  Status status = OpenOutputDescriptor(to, out);
  std::vector<char> buffer(1 << 16);
  while (status.ok()) {
    const int n = _read(in, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n == 0) break;
    if (n < 0 || _write(out, buffer.data(), static_cast<unsigned>(n)) != n) {
      // A write that is merely short need not set errno, so EIO stands in when it is 0.
      status = ErrnoStatus(errno != 0 ? errno : EIO, ErrorCode::kCannotWrite, to, "cannot be written");
    }
  }
  _close(in);
  // Closing can report a write failure too, so its result counts; an earlier error is kept, as it
  // is nearer the cause.
  if (out >= 0 && _close(out) != 0 && status.ok())
    status = ErrnoStatus(errno, ErrorCode::kCannotWrite, to, "cannot be written");
  return status;
}

// Compares volume serial number and file index, so two spellings of a path, or two hard links,
// count as the same file. When either path cannot be opened the answer is false, which therefore
// does not prove that the files differ.
bool SameFile(const std::u16string& a, const std::u16string& b) {
  const auto identify = [](const std::u16string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Opened for no access at all, so that a file in use by anyone can be asked.
    const HANDLE file = CreateFileW(Win32Path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool got = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return got;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!identify(a, ia) || !identify(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

// Looks only at the text of the path; whether anything exists there is not asked.
bool PathIsRepresentable(const std::u16string& path) { return SurrogatesArePaired(path, false); }

// Makes a new folder below the user's temporary folder and returns its path in `made` with a
// trailing backslash, ready for a file name to be appended. `made` is empty after any failure.
Status CreatePrivateFolder(const std::u16string& prefix, std::u16string& made) {
  made.clear();
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  // On success the length leaves out the terminator; a value above MAX_PATH is the size that would
  // have been needed, and `base` then holds no usable path.
  if (length == 0 || length > MAX_PATH) {
    return Status(ErrorCode::kCannotWrite, "the temporary folder is not known");
  }
  const std::u16string folder(reinterpret_cast<const char16_t*>(base), length);
  // Clock and process id are mixed so that processes starting in the same tick begin at different
  // numbers.
  const unsigned start = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (unsigned i = 0; i < 1000; ++i) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string name = folder + prefix;
    // The step of 7919 spreads the attempts out. The largest offset, 999 * 7919 = 7911081, is
    // below 2^24, so the six hexadecimal digits used never repeat within one call.
    const unsigned number = start + i * 7919u;
    // The low 24 bits, highest digit first: 0x12AB34CD gives "AB34CD".
    for (int shift = 20; shift >= 0; shift -= 4) name += kHex[(number >> shift) & 0xF];
    if (CreateDirectoryW(Win32Path(name).c_str(), nullptr)) {
      made = name + u"\\";
      return Status::Ok();
    }
    const DWORD error = GetLastError();
    // Only a taken name is worth another try; a missing or read-only temporary folder would fail
    // for all 1000 names.
    if (error != ERROR_ALREADY_EXISTS) {
      return Win32Status(error, ErrorCode::kCannotWrite, folder, "cannot make a folder in it");
    }
  }
  return FileStatus(ErrorCode::kCannotWrite, folder, "no free folder name in it");
}

// The part before the file name, with its separator kept so that a name can be appended directly:
// "C:\a\b.gif" gives "C:\a\", "C:clip.mp4" gives "C:", and "b.gif" gives an empty string.
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  if (slash != std::u16string::npos) return path.substr(0, slash + 1);
  // "C:clip.mp4": the drive's current folder.
  if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
  return {};
}

// Makes an empty file and fails if the name exists. CREATE_NEW does the test and the creation in
// one step, so two processes cannot both succeed with the same name.
Status CreateNewFile(const std::u16string& path) {
  const HANDLE file =
      CreateFileW(Win32Path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Win32Status(GetLastError(), ErrorCode::kCannotWrite, path, "cannot create the file");
  CloseHandle(file);
  return Status::Ok();
}

namespace {

// The two 32-bit halves of the file index become one 64-bit number: high 1 and low 2 give
// 0x100000002.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// A descriptor for a file just made (`file`), with its identity; the file
// is closed and removed on failure.
Status DescriptorOfMade(HANDLE file, const std::u16string& path, int flags, int& fd, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    // Saved first, because closing and deleting may replace the last error. The handle must be
    // closed before the delete: the file was opened without sharing, so deleting it while open
    // would fail.
    const DWORD error = GetLastError();
    CloseHandle(file);
    DeleteFileW(Win32Path(path).c_str());
    return Win32Status(error, ErrorCode::kCannotWrite, path, "cannot be created");
  }
  identity = IdentityOf(info);
  // On success the descriptor owns the handle, and _close on it closes both; CloseHandle must then
  // no longer be called. On failure the handle is still ours to close.
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
  if (fd < 0) {
    CloseHandle(file);
    DeleteFileW(Win32Path(path).c_str());
    return ErrnoStatus(EMFILE, ErrorCode::kCannotWrite, path, "cannot be created");
  }
  return Status::Ok();
}

// A new file no one else may open while it is being written; never through a
// link, never over an existing name.
HANDLE CreateAlone(const std::u16string& path) {
  return CreateFileW(Win32Path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The user the process runs as: its SID in `buffer`.
PSID CurrentUser(std::vector<uint8_t>& buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  // This first call is expected to fail; it only reports how many bytes the user's entry needs.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer.resize(size);
  const bool got = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  // The SID lies inside `buffer`, so the pointer is valid only while the caller keeps the buffer
  // alive and unchanged.
  return got ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid : nullptr;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

}  // namespace

// True when the folder is a real one, belongs to the current user, and its access list lets only
// that user, the system and the administrators change it. Rights that only read are not
// considered. Anything that cannot be determined counts as not private.
bool IsPrivateFolder(const std::u16string& path) {
  std::u16string name = path;
  while (name.size() > 1 && (name.back() == u'\\' || name.back() == u'/')) name.pop_back();
  // Trailing separators were removed so that the attributes are those of a link itself; a junction
  // or symbolic link is refused, since it may lead to a folder with other rights.
  const DWORD attributes = GetFileAttributesW(Win32Path(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  std::vector<uint8_t> userBuffer;
  const PSID user = CurrentUser(userBuffer);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // A named copy, because GetNamedSecurityInfoW takes a non-const string.
  std::wstring wide = Win32Path(name);
  if (!user ||
      GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  // No access list lets everyone in.
  bool alone = owner && EqualSid(owner, user) && dacl;
  // The rights that allow adding, changing or deleting content, or rewriting the access list or
  // owner to gain them. A plain read grant, 0x120089, shares no bit with this mask.
  constexpr ACCESS_MASK kWrites = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                  FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  // An empty list runs the loop zero times and stays private, as it grants nobody access; that
  // differs from a null list, refused above.
  for (DWORD i = 0; alone && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) {
      alone = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Inherit-only entries apply to the folder's children, not to the folder itself.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (!(allowed->Mask & kWrites)) continue;
    // The SID is stored in place within the entry, starting at SidStart, so its address is the
    // SID.
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    alone = EqualSid(sid, user) || IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid);
  }
  // `owner` and `dacl` point into this block, so it is freed only after the last use of both.
  LocalFree(descriptor);
  return alone;
}

// Makes a folder whose rights are set at creation, so there is no moment at which it exists with
// wider ones. An existing folder is an error and keeps its rights; IsPrivateFolder is the test for
// those.
Status MakePrivateFolder(const std::u16string& path) {
  std::vector<uint8_t> userBuffer;
  const PSID user = CurrentUser(userBuffer);
  LPWSTR userText = nullptr;
  if (!user || !ConvertSidToStringSidW(user, &userText))
    return Win32Status(GetLastError(), ErrorCode::kCannotWrite, path, "cannot make the folder");
  // Full control for the user alone (and the system), not inherited from the
  // folder it is in.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(userText) + L")(A;OICI;FA;;;SY)";
  LocalFree(userText);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &security.lpSecurityDescriptor, nullptr))
    return Win32Status(GetLastError(), ErrorCode::kCannotWrite, path, "cannot make the folder");
  const BOOL made = CreateDirectoryW(Win32Path(path).c_str(), &security);
  // Read before LocalFree, which may change it.
  const DWORD error = GetLastError();
  LocalFree(security.lpSecurityDescriptor);
  if (!made) return Win32Status(error, ErrorCode::kCannotWrite, path, "cannot make the folder");
  return Status::Ok();
}

// Creates and opens a new file under a free name. `folder` must end in a separator, because the
// name is appended as is. On success the caller owns `fd`, and `identity` lets OpenStagedFile
// check later that the path still leads to this file; on failure `path` is empty and `fd` is -1.
Status CreateStagingFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& path, int& fd,
                         FileIdentity& identity) {
  path.clear();
  fd = -1;
  // The platform's own form: up to three characters of the prefix, four
  // hexadecimal digits and ".tmp"; the number starts from the clock and
  // counts up until a name is free, as GetTempFileNameW does.
  const std::u16string stem = folder + prefix.substr(0, 3);
  const unsigned start = GetTickCount() & 0xFFFFu;
  for (unsigned i = 0; i < 0x10000u; ++i) {
    // Wraps within 16 bits: from a start of 0xFFFE the numbers run 0xFFFE, 0xFFFF, then 0, which
    // is skipped, then 1. Each of the 65535 others is tried once.
    const unsigned number = (start + i) & 0xFFFFu;
    if (number == 0) continue;
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string name = stem;
    // Four digits, highest first: prefix "frame" and number 0x0A3F give "fra0A3F.tmp".
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(number >> shift) & 0xF];
    name += u".tmp";
    const HANDLE file = CreateAlone(name);
    if (file != INVALID_HANDLE_VALUE) {
      GIFAPI_RETURN_IF_ERROR(DescriptorOfMade(file, name, _O_WRONLY | _O_BINARY, fd, identity));
      path = name;
      return Status::Ok();
    }
    const DWORD error = GetLastError();
    // Taken, also by a folder or a file being deleted (access denied on an
    // existing name): try the next number. Anything else, such as a missing
    // or read-only folder, fails for every name alike.
    const bool exists = GetFileAttributesW(Win32Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                       error == ERROR_SHARING_VIOLATION || (error == ERROR_ACCESS_DENIED && exists);
    if (!taken) return Win32Status(error, ErrorCode::kCannotWrite, folder, "cannot make a file in the folder");
  }
  return FileStatus(ErrorCode::kCannotWrite, folder, "no free file name in the folder");
}

// Reserves a name by leaving an empty, closed file under it; the caller has to remove or overwrite
// that file.
Status CreateUniqueFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& path) {
  int fd = -1;
  FileIdentity identity;
  GIFAPI_RETURN_IF_ERROR(CreateStagingFile(folder, prefix, path, fd, identity));
  _close(fd);
  return Status::Ok();
}

// The same as CreateStagingFile for a name the caller has chosen: a taken name is an error here,
// with no second try.
Status CreateStagingFileAt(const std::u16string& path, int& fd, FileIdentity& identity) {
  fd = -1;
  const HANDLE file = CreateAlone(path);
  if (file == INVALID_HANDLE_VALUE)
    return Win32Status(GetLastError(), ErrorCode::kCannotWrite, path, "cannot be created");
  return DescriptorOfMade(file, path, _O_WRONLY | _O_BINARY, fd, identity);
}

// Takes over `fd` and closes it on every path, so the caller must not use it again. The first
// error is the one reported; with size 0 the file is only closed.
Status WriteAndClose(int fd, const std::u16string& path, const uint8_t* bytes, size_t size) {
  int error = 0;
  for (size_t done = 0; done < size && error == 0;) {
    // _write returns an int, so a count must stay below 2 GiB: 2.5 GiB go out as 1, 1 and 0.5 GiB.
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30));
    const int wrote = _write(fd, bytes + done, chunk);
    // A write of zero bytes is treated as an error, since retrying it could loop forever.
    if (wrote <= 0)
      error = wrote < 0 ? errno : EIO;
    else
      done += static_cast<size_t>(wrote);
  }
  if (_close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return ErrnoStatus(error, ErrorCode::kCannotWrite, path, "cannot be written");
  return Status::Ok();
}

// Opens a file made earlier by CreateStagingFile or CreateStagingFileAt for reading. Sharing is
// for reading only, so the open fails while a writer still holds the file, and no one can write or
// delete it until `fd` is closed.
Status OpenStagedFile(const std::u16string& path, const FileIdentity& identity, int& fd) {
  fd = -1;
  // The link itself, not what it leads to; a pipe or device is not a disk file.
  const HANDLE file = CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Win32Status(GetLastError(), ErrorCode::kNoRoomToStage, path, "the staged frame cannot be opened");
  BY_HANDLE_FILE_INFORMATION info;
  // The checks ask the open handle rather than the path, so they hold for the very file that will
  // be read, even if the name is given to another file meanwhile.
  const bool same = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                    IdentityOf(info) == identity;
  if (!same) {
    CloseHandle(file);
    return FileStatus(ErrorCode::kNoRoomToStage, path, "the staged frame was replaced by another file");
  }
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return ErrnoStatus(EMFILE, ErrorCode::kNoRoomToStage, path, "the staged frame cannot be opened");
  }
  return Status::Ok();
}

// Staged names here keep the platform's short form, which has no room for a
// run's name: runs take no locks, and a killed run's files are not told apart.
Status CreateLockedFile(const std::u16string&, const std::u16string&, std::u16string& path, int& fd) {
  path.clear();
  fd = -1;
  return Status(ErrorCode::kUnsupported, "no run locks on this platform");
}

// CreateLockedFile makes no locks here, so no name is ever reported as abandoned.
bool IsAbandonedLock(const std::u16string&) { return false; }

// Names of files and subfolders, without their path. `folder` must end in a separator, as "*" is
// appended directly. A folder that cannot be searched gives an empty list, just like an empty one.
std::vector<std::u16string> FolderEntries(const std::u16string& folder) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Win32Path(folder + u"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name != u"." && name != u"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// An existing file loses its content at this point, before anything is written.
Status OpenOutputDescriptor(const std::u16string& path, int& fd) {
  // _wopen shares the file with other processes (no deny mode).
  fd =
      _wopen(Win32Path(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return ErrnoStatus(errno, ErrorCode::kCannotWrite, path, "cannot create the file");
  return Status::Ok();
}

// A negative value means that no file was opened, so callers may pass one without checking.
void CloseDescriptor(int fd) {
  if (fd >= 0) _close(fd);
}

// Sets both error channels, since a caller may read either errno or GetLastError: ENOSPC becomes
// ERROR_DISK_FULL, 0 clears both, and any other value becomes ERROR_WRITE_FAULT.
void ReportWriteError(int error) {
  errno = error;
  SetLastError(error == 0 ? ERROR_SUCCESS : error == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
}

// False for pipes and consoles. The handle still belongs to the descriptor and must not be closed
// here.
bool IsRegularFileDescriptor(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace gifapi::platform
