#pragma once
// Recognises a HEIF still (HEIC from a phone, or another HEIF brand) from the
// first bytes of a file: an `ftyp` box whose major brand is one of HEIF's.

#include <cstddef>
#include <cstdint>

namespace gifapi::platform {

// Bytes needed to decide: the box size, "ftyp" and the major brand.
inline constexpr size_t kHeifSignatureSize = 12;

bool IsHeifImage(const uint8_t* head, size_t size);

}  // namespace gifapi::platform
