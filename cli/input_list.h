#pragma once
// Turning gifconv's input arguments into the library's input list.

#include <filesystem>
#include <string>
#include <vector>

namespace gifconv {

// Command-line text is UTF-8; paths are built from it and shown in it the
// same way on every platform.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8Of(const std::filesystem::path& path);
// The path in single quotes, as messages name files.
std::string QuotedPath(const std::filesystem::path& path);

// Natural order: runs of digits compare by value, so "frame2.png" comes
// before "frame10.png"; otherwise byte order.
bool NaturalLess(const std::string& a, const std::string& b);

// The extensions the library recognises, exactly as it matches them.
bool IsVideoExtension(const std::string& extension);

// The extension as the library takes it: from the last '.' of the whole path.
std::string LibraryExtension(const std::string& path);

struct InputList {
  std::vector<std::filesystem::path> files;
  std::string error;  // empty when the list is usable
};

// Checks every input (exists, a regular file, readable) and expands folders into the still
// images they hold, in natural order.
InputList ExpandInputs(const std::vector<std::string>& args);

}  // namespace gifconv
