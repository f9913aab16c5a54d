/*
 * Gives an input a path whose extension the library accepts, by placing a link or a copy in a
 * folder made on first need. The destructor removes that folder, so the object must outlive the
 * use of the names it hands out.
 */
#include "library_names.h"

#include <random>
#include <system_error>

#include "input_kinds.h"
#include "input_list.h"

namespace gifconv {
namespace fs = std::filesystem;

LibraryNames::~LibraryNames() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

bool LibraryNames::MakeFolder(std::string& error) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) {
    error = "no temporary folder for the renamed inputs";
    return false;
  }
  std::random_device seed;
  std::mt19937_64 random((uint64_t{seed()} << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = temp / ("gifconv-" + std::to_string(random() % 1000000000000ull));
    // False also when the name already exists, so a folder made by somebody else is not adopted
    // and another number is tried.
    if (fs::create_directory(candidate, ec)) {
      folder_ = candidate;
      return true;
    }
  }
  error = "cannot create a folder in '" + Utf8Of(temp) + "' for the renamed inputs";
  return false;
}

bool LibraryNames::NameFor(const fs::path& input, fs::path& name, std::string& error) {
  const std::string extension = LibraryExtensionFor(input);
  if (extension.empty() || LibraryExtension(Utf8Of(input)) == extension) {
    name = input;
    return true;
  }
  if (folder_.empty() && !MakeFolder(error)) return false;
  const fs::path link = folder_ / ("input" + std::to_string(++count_) + extension);
  std::error_code ec;
  // A relative symlink target would be resolved from the private folder instead of the current
  // one, so it is made absolute.
  const fs::path target = fs::absolute(input, ec);
  if (!ec) fs::create_symlink(target, link, ec);
  if (ec) {
    ec.clear();
    fs::create_hard_link(input, link, ec);
  }
  if (ec) {
    ec.clear();
    fs::copy_file(input, link, ec);
  }
  if (ec) {
    error = "cannot give '" + Utf8Of(input) + "' a name the library reads (" + ec.message() + ")";
    return false;
  }
  name = link;
  return true;
}

}  // namespace gifconv
