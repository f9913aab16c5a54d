#pragma once
// The file a fuzz target hands to the library: made and unlinked at once, so
// that nothing is left in the temporary folder however the process ends
// (a crash, a timeout, a signal). The library opens it by its /proc/self/fd
// name, as it would any path.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/utf.h"

class FuzzInputFile {
 public:
  FuzzInputFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gifapi-fuzz-XXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) std::abort();
    ::unlink(pattern.c_str());
    path_ = gifapi::platform::Utf8ToUtf16("/proc/self/fd/" + std::to_string(fd_));
  }
  ~FuzzInputFile() { ::close(fd_); }
  FuzzInputFile(const FuzzInputFile&) = delete;
  FuzzInputFile& operator=(const FuzzInputFile&) = delete;

  // Replaces the contents; the path then names exactly these bytes.
  const std::u16string& Hold(const uint8_t* data, size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
      const ssize_t wrote = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (wrote <= 0) std::abort();
      done += static_cast<size_t>(wrote);
    }
    return path_;
  }

 private:
  int fd_ = -1;
  std::u16string path_;
};
