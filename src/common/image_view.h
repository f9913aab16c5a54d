#pragma once
// A view of an image's rows that it does not own. The stride counts
// elements of T (pixels for 32-bit images), never bytes; views of images
// whose rows are given in bytes are made with FromByteStride.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/argb_buffer.h"

namespace gifapi {

template <class T>
struct ImageView {
  T* pixels = nullptr;
  ptrdiff_t stride = 0;  // elements of T from one row to the next
  int32_t width = 0;
  int32_t height = 0;

  // Rows `strideBytes` bytes apart (a multiple of sizeof(T)).
  static ImageView FromByteStride(T* pixels, ptrdiff_t strideBytes, int32_t width, int32_t height) {
    return {pixels, strideBytes / static_cast<ptrdiff_t>(sizeof(T)), width, height};
  }

  T* Row(int32_t y) const { return pixels + static_cast<ptrdiff_t>(y) * stride; }
  ptrdiff_t StrideBytes() const { return stride * static_cast<ptrdiff_t>(sizeof(T)); }
  bool Empty() const { return width <= 0 || height <= 0; }

  // A view for reading from one for writing.
  operator ImageView<const T>() const requires(!std::is_const_v<T>) { return {pixels, stride, width, height}; }
};

// 32-bit BGRA images, the form every stage passes on.
using ArgbView = ImageView<const uint32_t>;
using MutableArgbView = ImageView<uint32_t>;

inline ArgbView ViewOf(const ArgbBuffer& image) {
  return ArgbView::FromByteStride(image.pixels.get(), image.stride, image.width, image.height);
}
inline MutableArgbView ViewOf(ArgbBuffer& image) {
  return MutableArgbView::FromByteStride(image.pixels.get(), image.stride, image.width, image.height);
}

}  // namespace gifapi
