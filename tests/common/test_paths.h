#pragma once
// Temporary folders and UTF-16 paths for tests.

#include <filesystem>
#include <string>

namespace gifapi::test {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::u16string U16(const std::filesystem::path& path);
std::u16string U16(const std::string& utf8);

// The project's source folder (where the committed examples are).
std::filesystem::path ProjectDir();

}  // namespace gifapi::test
