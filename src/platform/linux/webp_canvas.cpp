/*
 * Keeps the picture an animation builds up, changing only the rectangle each call names. Drawing
 * and clearing work in place, while WriteOpaque copies out and leaves the canvas alpha intact for
 * later blending. Rectangles are not clipped here, so callers must pass ones that lie inside the
 * canvas.
 */
#include "platform/linux/webp_canvas.h"

#include <cstring>

namespace gifapi::platform {

void AnimationCanvas::Reset(int32_t width, int32_t height) {
  pixels_ = ArgbBuffer::Allocate(width, height);
  Clear(0, 0, width, height);
}

void AnimationCanvas::Draw(const ArgbBuffer& picture, int32_t x, int32_t y, bool blend) {
  const auto rowBytes = static_cast<size_t>(picture.width) * 4;
  for (int32_t row = 0; row < picture.height; ++row) {
    const auto* src = reinterpret_cast<const uint8_t*>(picture.Row(row));
    auto* dst = reinterpret_cast<uint8_t*>(pixels_.Row(y + row) + x);
    if (!blend) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    // Premultiplied "over": src + dst * (255 - src alpha) / 255, rounded to
    // nearest; a premultiplied channel never exceeds its alpha, so no sum
    // passes 255.
    for (size_t i = 0; i < rowBytes; i += 4) {
      // With a source value of 100 at alpha 128 over 200, keep is 127 and the result is 100 +
      // (25400 + 127) / 255 = 200.
      const uint32_t keep = 255u - src[i + 3];
      for (size_t c = 0; c < 4; ++c) dst[i + c] = static_cast<uint8_t>(src[i + c] + (dst[i + c] * keep + 127) / 255);
    }
  }
}

void AnimationCanvas::Clear(int32_t x, int32_t y, int32_t width, int32_t height) {
  for (int32_t row = y; row < y + height; ++row) std::memset(pixels_.Row(row) + x, 0, static_cast<size_t>(width) * 4);
}

void AnimationCanvas::WriteOpaque(uint8_t* out, int32_t pitch) const {
  for (int32_t row = 0; row < pixels_.height; ++row) {
    const auto* src = reinterpret_cast<const uint8_t*>(pixels_.Row(row));
    uint8_t* dst = out + static_cast<ptrdiff_t>(row) * pitch;
    std::memcpy(dst, src, static_cast<size_t>(pixels_.width) * 4);
    // Premultiplied colours already equal their blend over black, so only the alpha byte has to
    // change.
    for (int32_t i = 0; i < pixels_.width; ++i) dst[i * 4 + 3] = 255;
  }
}

}  // namespace gifapi::platform
