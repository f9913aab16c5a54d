#pragma once
// The Orientation tag (0x0112) of an Exif block, as a JPEG carries it in an
// APP1 marker.

#include <cstddef>
#include <cstdint>

namespace gifapi::platform {

// The tag's value from an APP1 payload ("Exif\0\0", a TIFF header and the
// first directory), or 0 when the payload is not Exif, holds no such tag, or
// is damaged. Reads nothing outside [data, data + size).
int ExifOrientation(const uint8_t* data, size_t size);

// The same from the first APP1 Exif block among the markers at the start of
// a JPEG file's bytes (up to the first scan); 0 when there is none.
int JpegExifOrientation(const uint8_t* data, size_t size);

}  // namespace gifapi::platform
