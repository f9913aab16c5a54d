#pragma once
// A std::vector whose storage is 16-byte aligned, for weight tables that the
// passes read with aligned 128-bit loads. Growth past max_size() raises the
// vector's own length error.

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "common/aligned_buffer.h"

namespace gifapi {

template <typename T>
struct AlignedAllocator {
  using value_type = T;
  AlignedAllocator() noexcept = default;
  template <typename U>
  AlignedAllocator(const AlignedAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kSimdAlignment}));
  }
  void deallocate(T* p, size_t) noexcept { ::operator delete (p, std::align_val_t{kSimdAlignment}); }

  template <typename U>
  bool operator==(const AlignedAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;

}  // namespace gifapi
