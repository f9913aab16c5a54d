#pragma once
// Exif blocks as cameras write them into a JPEG's APP1 marker, and a TIFF
// file that carries the same tag.

#include <cstdint>
#include <vector>

namespace gifapi::test {

// An Exif APP1 payload ("Exif\0\0" and a TIFF structure) whose first
// directory holds only Orientation = value, in either byte order.
std::vector<uint8_t> ExifWithOrientation(int value, bool bigEndian = false);

// `jpeg` with an APP1 marker holding `payload` after its SOI (and after a
// JFIF APP0 that follows it).
std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& payload);

// An uncompressed 8-bit RGB TIFF file, `rgb` its width x height pixels, with
// its one directory after the pixels (where many writers put it) and an
// Orientation tag when `orientation` > 0.
std::vector<uint8_t> TiffWithOrientation(int width, int height, const std::vector<uint8_t>& rgb, int orientation,
                                         bool bigEndian = false);

}  // namespace gifapi::test
