/*
 * Turns a UTF-16 path into a stdio stream over a regular file and wraps 64-bit positioning.
 * CheckRegularInput gives callers a worded error, while the constructor repeats the test on the
 * open descriptor, since the path may name something else by then.
 */
#include "platform/linux/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"
#include "platform/utf.h"

namespace gifapi::platform {

InputFile::InputFile(const std::u16string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; the flag is cleared once the file
  // proves regular.
  const int fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = ENXIO;
    return;
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file_ = ::fdopen(fd, "rb");
  if (!file_) ::close(fd);
}

Status CheckRegularInput(const std::u16string& path) {
  struct stat st;
  if (::stat(Utf16ToUtf8(path).c_str(), &st) != 0)
    return ErrnoStatus(errno, ErrorCode::kInputUnreadable, path, "cannot be opened");
  if (!S_ISREG(st.st_mode))
    return FileStatus(ErrorCode::kInputUnreadable, path, "is not a regular file (a folder, a FIFO or a device)");
  return Status::Ok();
}

InputFile::~InputFile() {
  if (file_) std::fclose(file_);
}

bool SeekFile(std::FILE* file, int64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

int64_t TellFile(std::FILE* file) { return static_cast<int64_t>(ftello(file)); }

}  // namespace gifapi::platform
