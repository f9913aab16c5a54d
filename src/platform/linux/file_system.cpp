/*
 * Carries out file and folder operations through POSIX calls, taking UTF-16 paths and converting
 * them to UTF-8 for the system. Operations that return a Status build their failures from errno,
 * so it is read or saved before another call can change it. A staged file is created under a name
 * nobody else holds, identified by device and inode through its open descriptor, written and
 * closed, and later reopened only if that identity still matches. Lock files stay locked while
 * their descriptor is open, which is how an abandoned one is told from one in use. Descriptors
 * handed out belong to the caller.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/system_error.h"
#include "platform/utf.h"

namespace gifapi::platform {

char16_t PathSeparator() { return u'/'; }

// Follows links, so a link to a folder counts as a folder. Any stat failure, not just a missing
// path, gives the empty attributes.
FileAttributes PathAttributes(const std::u16string& path) {
  struct stat st;
  if (::stat(Utf16ToUtf8(path).c_str(), &st) != 0) return {};
  return {true, S_ISDIR(st.st_mode)};
}

namespace {

// Must receive the system call's result directly: the converted path strings are temporaries that
// outlive this call, so freeing them cannot disturb errno before it is read.
Status Checked(int result, const std::u16string& path, std::string_view what) {
  if (result == 0) return Status::Ok();
  return ErrnoStatus(errno, ErrorCode::kCannotWrite, path, what);
}

}  // namespace

// The umask narrows 0777. A path that already exists is an error, and missing parents are not
// made.
Status MakeFolder(const std::u16string& path) {
  return Checked(::mkdir(Utf16ToUtf8(path).c_str(), 0777), path, "cannot make the folder");
}

Status RemoveEmptyFolder(const std::u16string& path) {
  return Checked(::rmdir(Utf16ToUtf8(path).c_str()), path, "cannot remove the folder");
}

Status RemoveFile(const std::u16string& path) {
  return Checked(::unlink(Utf16ToUtf8(path).c_str()), path, "cannot remove the file");
}

// rename swaps the name in one step, so a reader of the target sees the old file or the new one.
// It fails when the two paths lie on different file systems.
Status ReplaceFile(const std::u16string& from, const std::u16string& to) {
  return Checked(::rename(Utf16ToUtf8(from).c_str(), Utf16ToUtf8(to).c_str()), to, "cannot be replaced");
}

Status CopyFileOver(const std::u16string& from, const std::u16string& to) {
  const int in = ::open(Utf16ToUtf8(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrnoStatus(errno, ErrorCode::kCannotWrite, from, "cannot be read");
  int out = -1;
  // Truncates the target at once, so the two paths must name different files. If the open fails,
  // the loop is skipped and only the source is closed.
  Status status = OpenOutputDescriptor(to, out);
  std::vector<char> buffer(1 << 16);
  while (status.ok()) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 || ::write(out, buffer.data(), static_cast<size_t>(n)) != n) {
      status = ErrnoStatus(errno != 0 ? errno : EIO, ErrorCode::kCannotWrite, to, "cannot be written");
    }
  }
  ::close(in);
  // Closing can report a write error that was delayed until now; an earlier failure keeps its own
  // reason.
  if (out >= 0 && ::close(out) != 0 && status.ok())
    status = ErrnoStatus(errno, ErrorCode::kCannotWrite, to, "cannot be written");
  return status;
}

// Compares what the paths lead to, so links to one file match. If either path cannot be examined
// the answer is false, even for two equal names.
bool SameFile(const std::u16string& a, const std::u16string& b) {
  struct stat sa, sb;
  if (::stat(Utf16ToUtf8(a).c_str(), &sa) != 0 || ::stat(Utf16ToUtf8(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PathIsRepresentable(const std::u16string& path) { return SurrogatesArePaired(path, true); }

Status CreatePrivateFolder(const std::u16string& prefix, std::u16string& folder) {
  folder.clear();
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so base has a last character to test below.
  std::string base = tmp && *tmp ? tmp : "/tmp";
  if (base.back() != '/') base += '/';
  std::string pattern = base + Utf16ToUtf8(prefix) + "XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes it 0700: staged frames of one user's video stay private.
  if (!::mkdtemp(buffer.data())) {
    return ErrnoStatus(errno, ErrorCode::kCannotWrite, Utf8ToUtf16(base), "cannot make a folder in it");
  }
  folder = Utf8ToUtf16(buffer.data()) + u"/";
  return Status::Ok();
}

// Keeps the slash: "a/b.gif" gives "a/", "/x" gives "/", and a bare "b.gif" gives an empty string.
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// The folder must end in a slash, since the prefix is simply appended. The empty file is left in
// place to hold the name.
Status CreateUniqueFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& path) {
  path.clear();
  std::string pattern = Utf16ToUtf8(folder + prefix) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return ErrnoStatus(errno, ErrorCode::kCannotWrite, folder, "cannot make a file in the folder");
  ::close(fd);
  path = Utf8ToUtf16(buffer.data());
  return Status::Ok();
}

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The identity of the file just made at `path` through `fd`; on failure the
// descriptor is closed and the file removed.
Status IdentifyMade(int& fd, const std::u16string& path, FileIdentity& identity) {
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    identity = IdentityOf(st);
    return Status::Ok();
  }
  const int error = errno;
  ::close(fd);
  fd = -1;
  ::unlink(Utf16ToUtf8(path).c_str());
  return ErrnoStatus(error, ErrorCode::kCannotWrite, path, "cannot be created");
}

}  // namespace

bool IsPrivateFolder(const std::u16string& path) {
  // With a trailing slash lstat would follow a link, so slashes are cut, but "/" itself stays.
  std::string name = Utf16ToUtf8(path);
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat st;
  // Only write access matters: mode 0755 passes, while 0775 fails on the group's write bit.
  return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Status MakePrivateFolder(const std::u16string& path) {
  return Checked(::mkdir(Utf16ToUtf8(path).c_str(), 0700), path, "cannot make the folder");
}

Status CreateStagingFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& path, int& fd,
                         FileIdentity& identity) {
  path.clear();
  std::string pattern = Utf16ToUtf8(folder + prefix) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // O_EXCL: a link in the name's place is never followed; the mode is 0600.
  fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno, ErrorCode::kCannotWrite, folder, "cannot make a file in the folder");
  const std::u16string made = Utf8ToUtf16(buffer.data());
  GIFAPI_RETURN_IF_ERROR(IdentifyMade(fd, made, identity));
  // Set only once the file is identified, so a failure leaves the path empty and fd at -1.
  path = made;
  return Status::Ok();
}

Status CreateStagingFileAt(const std::u16string& path, int& fd, FileIdentity& identity) {
  fd = ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return ErrnoStatus(errno, ErrorCode::kCannotWrite, path, "cannot be created");
  return IdentifyMade(fd, path, identity);
}

// Takes over the descriptor and closes it on failure too.
Status WriteAndClose(int fd, const std::u16string& path, const uint8_t* bytes, size_t size) {
  int error = 0;
  // A write may take only part: if 4096 of 10000 bytes go out, the next pass offers 5904 from
  // offset 4096.
  for (size_t done = 0; done < size && error == 0;) {
    const ssize_t wrote = ::write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes becomes EIO, so the loop cannot spin without progress.
    if (wrote <= 0)
      error = wrote < 0 ? errno : EIO;
    else
      done += static_cast<size_t>(wrote);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return ErrnoStatus(error, ErrorCode::kCannotWrite, path, "cannot be written");
  return Status::Ok();
}

Status OpenStagedFile(const std::u16string& path, const FileIdentity& identity, int& fd) {
  // O_NONBLOCK keeps a FIFO under this name from stalling the open. The checks then use the
  // descriptor, so they concern the very file that will be read.
  fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno, ErrorCode::kNoRoomToStage, path, "the staged frame cannot be opened");
  struct stat st;
  const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IdentityOf(st) == identity;
  if (!same) {
    ::close(fd);
    fd = -1;
    return FileStatus(ErrorCode::kNoRoomToStage, path, "the staged frame was replaced by another file");
  }
  // Reads block again, as on any regular file.
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return Status::Ok();
}

Status CreateLockedFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& path, int& fd) {
  FileIdentity identity;
  GIFAPI_RETURN_IF_ERROR(CreateStagingFile(folder, prefix, path, fd, identity));
  // flock's lock belongs to the open file: it goes with the last descriptor,
  // however the process ends, and conflicts with any other open of the file.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    fd = -1;
    ::unlink(Utf16ToUtf8(path).c_str());
    return ErrnoStatus(error, ErrorCode::kCannotWrite, path, "cannot be locked");
  }
  return Status::Ok();
}

// Getting the lock proves that no open descriptor holds it; the close gives it up again. A file
// that cannot be opened or belongs to another user is reported as not abandoned.
bool IsAbandonedLock(const std::u16string& path) {
  const int fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool abandoned =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return abandoned;
}

// Returns bare names in no set order. A folder that cannot be opened looks the same as an empty
// one.
std::vector<std::u16string> FolderEntries(const std::u16string& folder) {
  std::vector<std::u16string> names;
  DIR* dir = ::opendir(Utf16ToUtf8(folder).c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(Utf8ToUtf16(name));
  }
  ::closedir(dir);
  return names;
}

Status CreateNewFile(const std::u16string& path) {
  const int fd =
      ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  if (fd < 0) return ErrnoStatus(errno, ErrorCode::kCannotWrite, path, "cannot create the file");
  ::close(fd);
  return Status::Ok();
}

// Existing content is lost at the open, and an existing file keeps its mode.
Status OpenOutputDescriptor(const std::u16string& path, int& fd) {
  fd = ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
              S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  if (fd < 0) return ErrnoStatus(errno, ErrorCode::kCannotWrite, path, "cannot create the file");
  return Status::Ok();
}

// Accepts the -1 that a failed open leaves behind.
void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

void ReportWriteError(int error) { errno = error; }

bool IsRegularFileDescriptor(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace gifapi::platform
