#pragma once
// The file operations the library needs, on UTF-16 paths.

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"

namespace gifapi::platform {

// The platform's path separator as a UTF-16 character.
char16_t PathSeparator();

struct FileAttributes {
  bool exists = false;
  bool isDirectory = false;
};
FileAttributes PathAttributes(const std::u16string& path);

// Failures of the calls that make or remove something are kCannotWrite (or
// kOutOfMemory), their message naming the path.
Status MakeFolder(const std::u16string& path);
// Removes an empty folder; fails (without consequence) when it holds files.
Status RemoveEmptyFolder(const std::u16string& path);
Status RemoveFile(const std::u16string& path);
// Moves `from` to `to`, replacing what is there.
Status ReplaceFile(const std::u16string& from, const std::u16string& to);
// Writes the bytes of `from` over what `to` holds (truncated first), through
// links and descriptors' names too.
Status CopyFileOver(const std::u16string& from, const std::u16string& to);
// Creates an empty file where nothing (not even a link) is; fails otherwise.
Status CreateNewFile(const std::u16string& path);

// Both paths name one existing file (through links or other spellings too).
bool SameFile(const std::u16string& a, const std::u16string& b);

// The path can reach the file system: no unpaired UTF-16 surrogate (on
// Linux U+DC80..U+DCFF are the escapes of bytes that are not UTF-8, see
// utf.h, and pass).
bool PathIsRepresentable(const std::u16string& path);

// A new folder of this process's own under the system's temporary folder
// (TMPDIR, else /tmp; GetTempPathW on Windows), its name beginning with
// `prefix`, ending with a separator, in `folder`; fails when none can be made.
Status CreatePrivateFolder(const std::u16string& prefix, std::u16string& folder);

// The folder part of a path, ending with a separator; empty for a bare file
// name.
std::u16string FolderOf(const std::u16string& path);

// Creates a new, empty, uniquely named file in `folder` (which ends with a
// separator) whose name begins with `prefix`; its full path in `path`. Fails
// when no such file can be made.
Status CreateUniqueFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& path);

// What tells one file from another: device and inode (volume serial and file
// index on Windows).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The folder may hold the converting user's staged frames: a real folder
// (not a link or junction) of that user's own that no one else may write
// to.
bool IsPrivateFolder(const std::u16string& path);
// Makes a folder only the converting user may use (0700; on Windows one
// whose access list names that user alone).
Status MakePrivateFolder(const std::u16string& path);

// CreateUniqueFile for a staged frame: the new file, readable and writable
// by its owner alone, stays open for writing (`fd`), and `identity` is what
// its reading back checks.
Status CreateStagingFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& path, int& fd,
                         FileIdentity& identity);
// The same for a staged file at a name of the caller's choosing: made new
// (never through a link, never over a file), or fails.
Status CreateStagingFileAt(const std::u16string& path, int& fd, FileIdentity& identity);
// Writes all of `bytes` through `fd` and closes it (kCannotWrite naming
// `path` when not all were written or the close failed).
Status WriteAndClose(int fd, const std::u16string& path, const uint8_t* bytes, size_t size);
// Opens a staged file for reading without following a link or waiting on a
// FIFO; fails (kNoRoomToStage) unless it is the regular file `identity`
// names.
Status OpenStagedFile(const std::u16string& path, const FileIdentity& identity, int& fd);

// A run's lock: a new file in `folder` (named `prefix` + a unique part),
// held locked through `fd` until it is closed, also when the process is
// killed. Fails when none can be made or locked (always on Windows, whose
// short staged names cannot carry the run's).
Status CreateLockedFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& path, int& fd);
// The file at `path` is a lock of this user's that no process holds any
// more: its run was killed. Never waits.
bool IsAbandonedLock(const std::u16string& path);
// The names in a folder (not . and ..); empty when it cannot be listed.
std::vector<std::u16string> FolderEntries(const std::u16string& folder);

// Opens a path for writing as the GIF encoder's descriptor: write-only,
// created if absent, truncated if present, readable and writable by the
// owner. `fd` is -1 on failure.
Status OpenOutputDescriptor(const std::u16string& path, int& fd);
void CloseDescriptor(int fd);
// Tells the host why a conversion failed to write: errno (and on Windows
// the thread's last error too) becomes `error`, 0 when no write failed.
void ReportWriteError(int error);

// The descriptor names a regular file (not a device, pipe or socket).
bool IsRegularFileDescriptor(int fd);

}  // namespace gifapi::platform
