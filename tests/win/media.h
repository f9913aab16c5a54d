#pragma once
// The media the Windows tests convert: made by scripts/windows-ci.sh with
// Debian's ffmpeg (and reference GIFs from the Linux build), in the folder
// named by GIFAPI_WIN_MEDIA.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace gifapi::test {

inline std::filesystem::path MediaDir() {
  const wchar_t* dir = _wgetenv(L"GIFAPI_WIN_MEDIA");
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// The media file `name`; fails the test when the folder or the file is missing.
inline std::filesystem::path Media(const std::string& name) {
  const std::filesystem::path dir = MediaDir();
  EXPECT_FALSE(dir.empty()) << "GIFAPI_WIN_MEDIA is not set";
  const std::filesystem::path file = dir / name;
  EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file.string() << " is missing";
  return file;
}

}  // namespace gifapi::test
