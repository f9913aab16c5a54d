#pragma once
// The Orientation tag (0x0112) of an Exif block, as a JPEG carries it in an
// APP1 marker, or of a TIFF file's first directory.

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

// Where the first directory of a TIFF structure lies (its offset from the
// start of the header) and its byte order, from the 8-byte header at `data`;
// false when the bytes are no TIFF header.
bool TiffFirstDirectory(const uint8_t* data, size_t size, uint32_t& offset, bool& bigEndian);

// The tag's value from the bytes of a TIFF directory (its 2-byte entry count
// first, then the entries), 0 when it holds no such tag or is cut short.
// Reads nothing outside [data, data + size).
int TiffDirectoryOrientation(const uint8_t* data, size_t size, bool bigEndian);

}  // namespace gifapi::platform
