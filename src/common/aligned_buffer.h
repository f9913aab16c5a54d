#pragma once
// 16-byte-aligned arrays for SIMD kernels (scaler tables and rows, the
// quantizer's float maps).

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <memory>
#include <new>

namespace gifapi {

inline constexpr size_t kSimdAlignment = 16;

struct AlignedFree {
  void operator()(void* p) const noexcept { ::operator delete (p, std::align_val_t{kSimdAlignment}); }
};

template <typename T>
using AlignedArray = std::unique_ptr<T[], AlignedFree>;

// Uninitialised storage for `count` elements of a trivial type. Throws
// std::bad_alloc on exhaustion or when the byte size would overflow.
template <typename T>
AlignedArray<T> AllocateAligned(size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  if (count > (SIZE_MAX - kSimdAlignment) / sizeof(T)) throw std::bad_alloc();
  size_t bytes = count * sizeof(T);
  bytes = (bytes + kSimdAlignment - 1) / kSimdAlignment * kSimdAlignment;
  if (bytes == 0) bytes = kSimdAlignment;
  void* p = ::operator new (bytes, std::align_val_t{kSimdAlignment});
  return AlignedArray<T>(static_cast<T*>(p));
}

// As AllocateAligned, but returns null instead of throwing on exhaustion.
template <typename T>
AlignedArray<T> TryAllocateAligned(size_t count) noexcept {
  try {
    return AllocateAligned<T>(count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace gifapi
