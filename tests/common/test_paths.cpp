/*
 * Makes uniquely named temporary folders, converts paths to UTF-16 and finds the source tree from
 * this file's own path.
 */
#include "common/test_paths.h"

#include <atomic>
#include <random>

#include "platform/utf.h"

namespace gifapi::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("gifapi-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    // False means the name is taken, so another is tried; other errors throw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, as a destructor must not.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::u16string U16(const std::filesystem::path& path) { return platform::Utf8ToUtf16(path.string()); }
std::u16string U16(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }

std::filesystem::path ProjectDir() { return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path(); }

}  // namespace gifapi::test
