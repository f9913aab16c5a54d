#pragma once
// What a viewer shows of a GIF, and for how long: for comparing GIFs whose
// frames differ but whose pictures must not.

#include <cstdint>
#include <vector>

#include "common/gif_reader.h"

namespace gifapi::test {

struct ShownPicture {
  std::vector<uint8_t> rgba;  // as CompositeFrames gives it
  int delay = 0;              // hundredths of a second
};

// The composed frames in order, consecutive equal pictures as one with the
// sum of their delays.
std::vector<ShownPicture> ShownPictures(const GifImage& gif);

}  // namespace gifapi::test
