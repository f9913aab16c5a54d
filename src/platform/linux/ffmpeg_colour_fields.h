#pragma once
// The colour fields of a decoded frame as plain integers. Decoders copy them
// from the bitstream unchecked, so they may hold values outside their C enum;
// loading such a value as the enum type is undefined behaviour in C++.

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

namespace gifapi::platform {

template <typename Enum>
int EnumFieldAsInt(const Enum& field) {
  static_assert(sizeof field == sizeof(int));
  int v;
  std::memcpy(&v, &field, sizeof v);
  return v;
}

inline int ColourRangeOf(const AVFrame& f) { return EnumFieldAsInt(f.color_range); }
inline int ColourMatrixOf(const AVFrame& f) { return EnumFieldAsInt(f.colorspace); }
inline int ColourTransferOf(const AVFrame& f) { return EnumFieldAsInt(f.color_trc); }
inline int ColourPrimariesOf(const AVFrame& f) { return EnumFieldAsInt(f.color_primaries); }

}  // namespace gifapi::platform
