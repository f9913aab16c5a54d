#pragma once
// Exif blocks as cameras write them into a JPEG's APP1 marker.

#include <cstdint>
#include <vector>

namespace gifapi::test {

// An Exif APP1 payload ("Exif\0\0" and a TIFF structure) whose first
// directory holds only Orientation = value, in either byte order.
std::vector<uint8_t> ExifWithOrientation(int value, bool bigEndian = false);

// `jpeg` with an APP1 marker holding `payload` after its SOI (and after a
// JFIF APP0 that follows it).
std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& payload);

}  // namespace gifapi::test
