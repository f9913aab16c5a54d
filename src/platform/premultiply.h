#pragma once
// Straight (non-premultiplied) alpha to premultiplied alpha, 8 bits.

#include <cstddef>
#include <cstdint>

namespace gifapi::platform {

// round(c * a / 255), exact for every 8-bit c and a: the product never lies
// halfway between two multiples of 255, so adding 127 before dividing rounds
// to nearest. Opaque colours stay unchanged, alpha 0 gives 0.
inline uint8_t PremultiplyChannel(uint32_t c, uint32_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

// Premultiplies `count` pixels of B, G, R, A bytes in place.
void PremultiplyBgra(uint8_t* pixels, size_t count);

}  // namespace gifapi::platform
