#include "gif/gif_writer.h"

#include <gif_lib.h>

#include <array>
#include <vector>

#include "platform/file_system.h"
#include "quant/quant_constants.h"

namespace gifapi {

namespace {

uint8_t ToColorByte(float quotient) {
  const float scaled = quotient * 256.0f;  // 256, not 255: 0.997 still reaches 255
  if (scaled >= 255.0f) return 255;
  if (scaled <= 0.0f) return 0;
  return static_cast<uint8_t>(scaled);
}

}  // namespace

GifColor ToGifColor(const FloatPixel& color) {
  if (color.a < kMinVisibleAlpha) return {};
  return {ToColorByte(color.r / color.a), ToColorByte(color.g / color.a), ToColorByte(color.b / color.a)};
}

GifWriter::~GifWriter() { Close(); }

bool GifWriter::Open(const std::u16string& path, int32_t width, int32_t height, const Colormap& palette,
                     int32_t loopCount) {
  Close();
  const int fd = platform::OpenOutputDescriptor(path);
  if (fd < 0) return false;
  int error = 0;
  handle_ = EGifOpenFileHandle(fd, &error);
  if (!handle_) {
    platform::CloseDescriptor(fd);
    return false;
  }
  screenWidth_ = width;
  screenHeight_ = height;

  // Entry 255 (and every entry past the palette) stays black; 255 is the
  // transparent index of every frame.
  std::vector<GifColorType> table(256, GifColorType{0, 0, 0});
  const uint32_t count = palette.colors < 256 ? palette.colors : 256;
  for (uint32_t i = 0; i < count; ++i) {
    const GifColor c = ToGifColor(palette.palette[i].color);
    table[i] = GifColorType{c.red, c.green, c.blue};
  }
  ColorMapObject colorMap{};
  colorMap.ColorCount = 256;
  colorMap.BitsPerPixel = 8;
  colorMap.SortFlag = false;
  colorMap.Colors = table.data();
  PutScreen(width, height, &colorMap, loopCount);
  return true;
}

void GifWriter::PutScreen(int32_t width, int32_t height, const ColorMapObject* colorMap, int32_t loopCount) {
  if (!handle_) return;
  EGifSetGifVersion(handle_, true);
  EGifPutScreenDesc(handle_, width, height, 8, 0, colorMap);
  static constexpr char kIdentifier[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const uint8_t loop[3] = {0x01, static_cast<uint8_t>(loopCount & 0xFF), static_cast<uint8_t>((loopCount >> 8) & 0xFF)};
  EGifPutExtensionLeader(handle_, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(handle_, sizeof kIdentifier, kIdentifier);
  EGifPutExtensionBlock(handle_, sizeof loop, loop);
  EGifPutExtensionTrailer(handle_);
}

int GifWriter::PutFrame(const uint8_t* indices, int left, int top, int width, int height, uint16_t delay) {
  if (!handle_) return 0;
  // Disposal none, transparent flag set, transparent index 255.
  const uint8_t control[4] = {0x01, static_cast<uint8_t>(delay & 0xFF), static_cast<uint8_t>(delay >> 8), 0xFF};
  EGifPutExtensionLeader(handle_, GRAPHICS_EXT_FUNC_CODE);
  EGifPutExtensionBlock(handle_, sizeof control, control);
  EGifPutExtensionTrailer(handle_);
  int result = EGifPutImageDesc(handle_, left, top, width, height, false, nullptr);
  if (result != GIF_OK) return 0;
  for (int i = 0; i < height; ++i) {
    // giflib takes a mutable row but only reads it.
    auto* row = const_cast<GifPixelType*>(indices + static_cast<ptrdiff_t>(i) * width);
    result = EGifPutLine(handle_, row, width);
    if (result != GIF_OK) return 0;
  }
  return 1;
}

void GifWriter::Close() {
  if (!handle_) return;
  int error = 0;
  EGifCloseFile(handle_, &error);
  handle_ = nullptr;
}

}  // namespace gifapi
