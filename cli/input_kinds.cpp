/*
 * Classifies inputs by lower-cased extension, through a table that pairs each accepted spelling
 * with the library's own. Video or image is decided from the library's spelling, so an alias takes
 * the kind of the extension it maps to. CheckInputKinds builds on this and compares the first
 * input with each later one.
 */
#include "input_kinds.h"

#include <cctype>

#include "input_list.h"
#include "option_table.h"

namespace gifconv {
namespace fs = std::filesystem;

namespace {

std::string LowerExtension(const fs::path& input) {
  std::string e = Utf8Of(input.extension());
  // The cast matters: tolower is undefined for a negative value, and UTF-8 bytes above 0x7F are
  // negative where char is signed.
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace

std::string KnownExtensions(InputKind kind) {
  std::string list;
  for (const auto& known : table::kInputExtensions) {
    if (IsVideoExtension(known.library) != (kind == InputKind::Video)) continue;
    if (!list.empty()) list += ", ";
    list += known.extension;
  }
  return list;
}

std::string LibraryExtensionFor(const fs::path& input) {
  const std::string e = LowerExtension(input);
  for (const auto& known : table::kInputExtensions)
    if (e == known.extension) return known.library;
  return {};
}

InputKind KindOf(const fs::path& input) {
  const std::string e = LibraryExtensionFor(input);
  if (e.empty()) return InputKind::Unknown;
  return IsVideoExtension(e) ? InputKind::Video : InputKind::Image;
}

std::string CheckInputKinds(const std::vector<fs::path>& inputs) {
  if (inputs.empty()) return "no input given";
  const fs::path& first = inputs.front();
  const InputKind kind = KindOf(first);
  if (kind == InputKind::Unknown)
    return "input '" + Utf8Of(first) + "' is not a recognised type: the first input must be a video (" +
           KnownExtensions(InputKind::Video) + ") or an image (" + KnownExtensions(InputKind::Image) + ")";
  for (size_t i = 1; i < inputs.size(); ++i) {
    const InputKind other = KindOf(inputs[i]);
    // Has to precede the mixed-kind test, which two videos would also satisfy.
    if (kind == InputKind::Video && other == InputKind::Video)
      return "only one video can be converted at a time ('" + Utf8Of(first) + "' and '" + Utf8Of(inputs[i]) + "')";
    if (kind == InputKind::Video || other == InputKind::Video)
      return "a video cannot be mixed with images ('" + Utf8Of(kind == InputKind::Video ? first : inputs[i]) +
             "' with '" + Utf8Of(kind == InputKind::Video ? inputs[i] : first) + "')";
  }
  return {};
}

}  // namespace gifconv
