#pragma once
// A file opened for reading from a UTF-16 path, closed with the object.

#include <cstdint>
#include <cstdio>
#include <string>

namespace gifapi::platform {

class InputFile {
 public:
  explicit InputFile(const std::u16string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Null when the file could not be opened.
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_ = nullptr;
};

// 64-bit positioning on any stdio stream; false / -1 on failure.
bool SeekFile(std::FILE* file, int64_t offset, int whence);
int64_t TellFile(std::FILE* file);

}  // namespace gifapi::platform
