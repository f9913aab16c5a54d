#pragma once
// What each input is, from its extension in any case, with the names
// cameras and phones write (IMG_0001.JPG, clip.MOV), and the extension the
// library takes for it.

#include <filesystem>
#include <string>
#include <vector>

namespace gifconv {

enum class InputKind { Video, Image, Unknown };

InputKind KindOf(const std::filesystem::path& input);

// ".mp4, .mov, ..." for one kind, in the table's order.
std::string KnownExtensions(InputKind kind);

// The extension the library recognises for an input of this name (".mp4",
// ".jpg", ...), or empty when it has none of the known kinds. Containers
// the library does not name (.mov, .mkv, ...) are read by their content
// like an .mp4.
std::string LibraryExtensionFor(const std::filesystem::path& input);

// Empty when the inputs make one conversion; otherwise why not: the first
// is of no known kind, more than one video, or a video with images.
std::string CheckInputKinds(const std::vector<std::filesystem::path>& inputs);

}  // namespace gifconv
