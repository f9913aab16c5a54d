#include "library_path.h"

namespace gifconv {

// Windows names are UTF-16 already.
std::u16string LibraryPath(const std::filesystem::path& path) { return path.u16string(); }

}  // namespace gifconv
