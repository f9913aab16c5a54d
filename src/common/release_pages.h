#pragma once
// Giving back the memory of a large buffer while it is still allocated, for
// a buffer read once from front to back and then freed.

#include <cstddef>

namespace gifapi {

// Returns the whole pages inside [begin, begin + bytes) to the system; their
// contents are lost (read as zero afterwards on Linux). Where the platform
// offers no such call for heap memory, nothing happens.
void ReleasePages(void* begin, size_t bytes) noexcept;

}  // namespace gifapi
