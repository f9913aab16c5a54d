/*
 * Walks the composed frames once, adding a frame's delay to the last entry when the pictures match
 * byte for byte and starting a new entry otherwise.
 */
#include "common/shown_pictures.h"

namespace gifapi::test {

std::vector<ShownPicture> ShownPictures(const GifImage& gif) {
  std::vector<std::vector<uint8_t>> pictures = CompositeFrames(gif);
  std::vector<ShownPicture> shown;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (!shown.empty() && shown.back().rgba == pictures[i]) {
      shown.back().delay += gif.frames[i].delay;
    } else {
      shown.push_back({std::move(pictures[i]), gif.frames[i].delay});
    }
  }
  return shown;
}

}  // namespace gifapi::test
