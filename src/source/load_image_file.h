#pragma once

#include <string>

#include "common/argb_buffer.h"

namespace gifapi {

// Decodes one image file into packed, premultiplied B, G, R, A rows. Frees
// what `buffer` held first; on failure returns false with null pixels.
[[nodiscard]] bool LoadImageFile(const std::u16string& path, ArgbBuffer& buffer);
// True when LoadImageFile may run on worker threads.
bool LoadsOnAnyThread();

}  // namespace gifapi
