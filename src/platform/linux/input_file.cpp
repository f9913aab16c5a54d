#include "platform/linux/input_file.h"

#include "platform/utf.h"

namespace gifapi::platform {

InputFile::InputFile(const std::u16string& path) { file_ = std::fopen(Utf16ToUtf8(path).c_str(), "rb"); }

InputFile::~InputFile() {
  if (file_) std::fclose(file_);
}

bool SeekFile(std::FILE* file, int64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence) == 0;
}

int64_t TellFile(std::FILE* file) { return static_cast<int64_t>(ftello(file)); }

}  // namespace gifapi::platform
