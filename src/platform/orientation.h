#pragma once
// How a stored picture is turned to be shown upright: a quarter-turn
// rotation, possibly with a mirror, as a camera records it (a video's display
// matrix, a photo's Exif Orientation tag).

#include <cstdint>
#include <memory>

#include "common/argb_buffer.h"
#include "common/image_view.h"

namespace gifapi {

// The shown position of stored pixel (x, y), before moving the result back to
// the origin: (xx * x + xy * y, yx * x + yy * y). Each entry is -1, 0 or 1,
// and the matrix is one of the eight quarter-turn rotations and mirrors.
struct Orientation {
  int8_t xx = 1, xy = 0, yx = 0, yy = 1;

  bool operator==(const Orientation&) const = default;
  bool IsIdentity() const { return *this == Orientation{}; }
  // A quarter turn: the shown picture is as wide as the stored one is high.
  bool SwapsSides() const { return xx == 0; }

  // Exif Orientation 1..8; any other value is the identity.
  static Orientation FromExif(int value);
  // A display matrix of nine 32-bit values (16.16 fixed point for the 2 x 2
  // part), as FFmpeg keeps it: a point (p, q) is shown at (m0 p + m3 q,
  // m1 p + m4 q). A matrix that is not a quarter turn or mirror (an odd
  // angle, a scale) gives the identity.
  static Orientation FromDisplayMatrix(const int32_t matrix[9]);
  // Clockwise rotation by 0, 90, 180 or 270 degrees; other angles give the
  // identity.
  static Orientation FromClockwiseDegrees(int degrees);
};

// The picture turned upright: packed rows, the sides swapped for a quarter
// turn.
ArgbBuffer Reorient(ArgbView picture, Orientation o);
// The same a pixel at a time: the reference the strip-wise form is held to.
ArgbBuffer ReorientPlain(ArgbView picture, Orientation o);
// Reorient a strip at a time, for a decoder that has only a few rows: the
// stored rows from `first` on (as many as `rows` holds) put where Reorient
// puts them in `out`, which has Reorient's size and packed rows.
void PlaceStoredRows(ArgbView rows, int32_t first, Orientation o, ArgbBuffer& out);

}  // namespace gifapi
