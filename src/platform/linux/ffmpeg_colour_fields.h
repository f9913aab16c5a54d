#pragma once
// The colour fields of a decoded frame as plain integers. Decoders copy them
// from the bitstream unchecked, so they may hold values outside their C enum;
// loading such a value as the enum type is undefined behaviour in C++.

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

namespace gifapi::platform {

inline int ColourRangeOf(const AVFrame& f) {
  static_assert(sizeof f.color_range == sizeof(int));
  int v;
  std::memcpy(&v, &f.color_range, sizeof v);
  return v;
}

inline int ColourMatrixOf(const AVFrame& f) {
  static_assert(sizeof f.colorspace == sizeof(int));
  int v;
  std::memcpy(&v, &f.colorspace, sizeof v);
  return v;
}

}  // namespace gifapi::platform
