#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/utf.h"

namespace gifapi::platform {

char16_t PathSeparator() { return u'/'; }

FileAttributes PathAttributes(const std::u16string& path) {
  struct stat st;
  if (::stat(Utf16ToUtf8(path).c_str(), &st) != 0) return {};
  return {true, S_ISDIR(st.st_mode)};
}

bool MakeFolder(const std::u16string& path) { return ::mkdir(Utf16ToUtf8(path).c_str(), 0777) == 0; }

bool RemoveEmptyFolder(const std::u16string& path) { return ::rmdir(Utf16ToUtf8(path).c_str()) == 0; }

bool RemoveFile(const std::u16string& path) { return ::unlink(Utf16ToUtf8(path).c_str()) == 0; }

bool SameFile(const std::u16string& a, const std::u16string& b) {
  struct stat sa, sb;
  if (::stat(Utf16ToUtf8(a).c_str(), &sa) != 0 || ::stat(Utf16ToUtf8(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PathIsRepresentable(const std::u16string& path) { return SurrogatesArePaired(path, true); }

std::optional<std::u16string> CreatePrivateFolder(const std::u16string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  if (base.back() != '/') base += '/';
  std::string pattern = base + Utf16ToUtf8(prefix) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes it 0700: staged frames of one user's video stay private.
  if (!::mkdtemp(buffer.data())) return std::nullopt;
  return Utf8ToUtf16(buffer.data()) + u"/";
}

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::optional<std::u16string> CreateUniqueFile(const std::u16string& folder, const std::u16string& prefix) {
  std::string pattern = Utf16ToUtf8(folder + prefix) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return Utf8ToUtf16(buffer.data());
}

bool CreateNewFile(const std::u16string& path) {
  const int fd =
      ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int OpenOutputDescriptor(const std::u16string& path) {
  return ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

void ReportWriteError(int error) { errno = error; }

bool IsRegularFileDescriptor(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace gifapi::platform
