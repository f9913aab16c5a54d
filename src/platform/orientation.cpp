#include "platform/orientation.h"

#include <algorithm>
#include <cstddef>

namespace gifapi {
namespace {

int8_t Sign(int32_t v) { return static_cast<int8_t>(v > 0 ? 1 : v < 0 ? -1 : 0); }

bool IsQuarterTurnOrMirror(const Orientation& o) {
  const bool straight = o.xy == 0 && o.yx == 0 && o.xx != 0 && o.yy != 0;
  const bool turned = o.xx == 0 && o.yy == 0 && o.xy != 0 && o.yx != 0;
  return straight || turned;
}

}  // namespace

Orientation Orientation::FromExif(int value) {
  // Index: the tag's value. 2 mirrors left to right, 3 turns half way, 4
  // mirrors top to bottom, 5 mirrors along the main diagonal, 6 is to be
  // turned a quarter clockwise, 7 mirrors along the other diagonal, 8 is to
  // be turned a quarter counterclockwise.
  static constexpr Orientation kByTag[9] = {
      {}, {}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0},
  };
  return value >= 1 && value <= 8 ? kByTag[value] : Orientation{};
}

Orientation Orientation::FromDisplayMatrix(const int32_t m[9]) {
  // Only the signs matter for a quarter turn; the magnitudes must all be 1
  // (65536) or 0, else the matrix scales or turns by another angle.
  for (int i : {0, 1, 3, 4}) {
    if (m[i] != 0 && m[i] != 65536 && m[i] != -65536) return {};
  }
  const Orientation o{Sign(m[0]), Sign(m[3]), Sign(m[1]), Sign(m[4])};
  return IsQuarterTurnOrMirror(o) ? o : Orientation{};
}

Orientation Orientation::FromClockwiseDegrees(int degrees) {
  switch (((degrees % 360) + 360) % 360) {
    case 90:
      return FromExif(6);
    case 180:
      return FromExif(3);
    case 270:
      return FromExif(8);
    default:
      return {};
  }
}

namespace {

// Stored rows are turned this many at a time: for a quarter turn, each
// output row then takes a run of this many pixels at once.
constexpr int32_t kStripRows = 16;

ArgbBuffer AllocateTurned(ArgbView picture, Orientation o) {
  return o.SwapsSides() ? ArgbBuffer::Allocate(picture.height, picture.width)
                        : ArgbBuffer::Allocate(picture.width, picture.height);
}

}  // namespace

void PlaceStoredRows(ArgbView rows, int32_t first, Orientation o, ArgbBuffer& out) {
  const int32_t outWidth = out.width;
  const int32_t outHeight = out.height;
  // Negative steps run from the far edge.
  const int32_t originX = (o.xx < 0 || o.xy < 0) ? outWidth - 1 : 0;
  const int32_t originY = (o.yx < 0 || o.yy < 0) ? outHeight - 1 : 0;
  if (!o.SwapsSides()) {
    // Each stored row is an output row, mirrored or not.
    for (int32_t r = 0; r < rows.height; ++r) {
      const uint32_t* row = rows.Row(r);
      uint32_t* to = out.Row(originY + o.yy * (first + r));
      if (o.xx > 0) {
        std::copy_n(row, rows.width, to);
      } else {
        std::reverse_copy(row, row + rows.width, to);
      }
    }
    return;
  }
  // Stored column x becomes output row originY + yx * x; the strip's rows
  // fill a run of it.
  for (int32_t x = 0; x < rows.width; ++x) {
    uint32_t* to = out.Row(originY + o.yx * x) + originX + o.xy * first;
    for (int32_t r = 0; r < rows.height; ++r) to[o.xy * r] = rows.Row(r)[x];
  }
}

ArgbBuffer Reorient(ArgbView picture, Orientation o) {
  ArgbBuffer out = AllocateTurned(picture, o);
  for (int32_t y = 0; y < picture.height; y += kStripRows) {
    const int32_t count = std::min(kStripRows, picture.height - y);
    PlaceStoredRows(ArgbView{picture.Row(y), picture.stride, picture.width, count}, y, o, out);
  }
  return out;
}

ArgbBuffer ReorientPlain(ArgbView picture, Orientation o) {
  const int32_t width = picture.width;
  const int32_t height = picture.height;
  ArgbBuffer out = AllocateTurned(picture, o);
  const int32_t outWidth = out.width;
  const int32_t originX = (o.xx < 0 || o.xy < 0) ? outWidth - 1 : 0;
  const int32_t originY = (o.yx < 0 || o.yy < 0) ? out.height - 1 : 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = picture.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t X = originX + o.xx * x + o.xy * y;
      const int32_t Y = originY + o.yx * x + o.yy * y;
      out.pixels[static_cast<size_t>(Y) * static_cast<size_t>(outWidth) + static_cast<size_t>(X)] = row[x];
    }
  }
  return out;
}

}  // namespace gifapi
