#pragma once
// The two image records that pass between the subsystems.

#include <cstdint>
#include <memory>

namespace gifapi {

// A 32-bit image: bytes B, G, R, A in memory order, rows `stride` bytes apart.
// The buffer owns its pixels; an empty buffer has null pixels.
struct ArgbBuffer {
  std::unique_ptr<uint32_t[]> pixels;
  int32_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;

  // Packed rows (stride = width * 4), contents not initialised. The caller
  // has checked that the size fits (SizeIsAllowed).
  static ArgbBuffer Allocate(int32_t width, int32_t height) {
    ArgbBuffer b;
    b.pixels = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(width) * static_cast<size_t>(height));
    b.stride = width * 4;
    b.width = width;
    b.height = height;
    return b;
  }
  void Reset() { *this = ArgbBuffer{}; }
  const uint32_t* Row(int32_t y) const { return pixels.get() + static_cast<ptrdiff_t>(y) * (stride / 4); }
  uint32_t* Row(int32_t y) { return pixels.get() + static_cast<ptrdiff_t>(y) * (stride / 4); }
};

// An 8-bit image of palette indices, stride = width.
struct IndexBuffer {
  std::unique_ptr<uint8_t[]> pixels;
  int32_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;

  static IndexBuffer Allocate(int32_t width, int32_t height) {
    IndexBuffer b;
    b.pixels = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(width) * static_cast<size_t>(height));
    b.stride = width;
    b.width = width;
    b.height = height;
    return b;
  }
};

// Largest pixel count of any image the library decodes, scales or stages
// (2^28 pixels, 1 GiB at 32 bits). Larger images are refused, never allocated.
inline constexpr int64_t kMaxPixelCount = int64_t{1} << 28;
// Largest side of a GIF logical screen or frame.
inline constexpr int32_t kMaxGifSide = 65535;

// True when a width x height image is non-empty and within kMaxPixelCount.
inline bool SizeIsAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPixelCount && height <= kMaxPixelCount &&
         width * height <= kMaxPixelCount;
}

}  // namespace gifapi
