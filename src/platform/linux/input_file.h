#pragma once
// A file opened for reading from a UTF-16 path, closed with the object.

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/status.h"

namespace gifapi::platform {

class InputFile {
 public:
  explicit InputFile(const std::u16string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Null when the file could not be opened, or is not a regular file (a FIFO
  // or a device: never waited on).
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_ = nullptr;
};

// kInputUnreadable naming the path unless it is a regular file (through
// links); asks without opening, so a FIFO never blocks.
Status CheckRegularInput(const std::u16string& path);

// 64-bit positioning on any stdio stream; false / -1 on failure.
bool SeekFile(std::FILE* file, int64_t offset, int whence);
int64_t TellFile(std::FILE* file);

}  // namespace gifapi::platform
