#pragma once

#include <optional>
#include <string>

#include "common/argb_buffer.h"
#include "common/status.h"
#include "platform/image_decoder.h"

namespace gifapi {

// Decodes one image file into packed, premultiplied B, G, R, A rows. Frees
// what `buffer` held first; on failure `buffer` has null pixels and the
// status names the file and why (kInputUnreadable, kOutOfMemory).
Status LoadImageFile(const std::u16string& path, ArgbBuffer& buffer);
// The size LoadImageFile would give, from the file's header alone; nothing
// when that takes decoding.
std::optional<platform::ImageExtent> ProbeImageFileSize(const std::u16string& path);
// True when LoadImageFile may run on worker threads.
bool LoadsOnAnyThread();

}  // namespace gifapi
