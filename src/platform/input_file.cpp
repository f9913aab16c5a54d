/*
 * Opens a file for binary reading by its UTF-16 path, and seeks and tells with int64_t offsets,
 * through each platform's own calls.
 */
#include "platform/input_file.h"

#include "platform/utf.h"

namespace gifapi::platform {

// A failed open leaves file_ null, which the destructor checks for because fclose must not get
// null.
InputFile::InputFile(const std::u16string& path) {
#ifdef _WIN32
  file_ = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"rb");
#else
  file_ = std::fopen(Utf16ToUtf8(path).c_str(), "rb");
#endif
}

InputFile::~InputFile() {
  if (file_) std::fclose(file_);
}

bool SeekFile(std::FILE* file, int64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(file, offset, whence) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

int64_t TellFile(std::FILE* file) {
#ifdef _WIN32
  return _ftelli64(file);
#else
  return static_cast<int64_t>(ftello(file));
#endif
}

}  // namespace gifapi::platform
