#pragma once
// The converter's holder of the open giflib output stream.

#include <cstdint>
#include <string>

#include "quant/colormap.h"

struct GifFileType;
struct ColorMapObject;

namespace gifapi {

struct GifColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// A palette colour (premultiplied, already in the output gamma) as a colour
// table entry: un-premultiplied and scaled by 256; alpha below 1/256 is black.
GifColor ToGifColor(const FloatPixel& color);

class GifWriter {
 public:
  GifWriter() = default;
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  ~GifWriter();  // closes a stream that is still open

  // Creates or truncates the file and writes the stream head. False (and no
  // open stream) when the file cannot be created or giflib refuses it.
  [[nodiscard]] bool Open(const std::u16string& path, int32_t width, int32_t height, const Colormap& palette,
                          int32_t loopCount);
  void PutScreen(int32_t width, int32_t height, const ColorMapObject* colorMap, int32_t loopCount);
  // One frame of palette indices (row stride = width), with the disposal
  // method that applies after it is shown (0 none given, 1 keep, 2 clear to
  // the background). 1 when giflib took the descriptor and every row, 0
  // otherwise (also when no stream is open).
  int PutFrame(const uint8_t* indices, int left, int top, int width, int height, uint16_t delay, uint8_t disposal = 0);
  // Writes the trailer and closes the file; nothing when no stream is open.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // The logical screen of the stream opened last; frames never reach past it.
  int32_t ScreenWidth() const { return screenWidth_; }
  int32_t ScreenHeight() const { return screenHeight_; }

 private:
  GifFileType* handle_ = nullptr;
  int32_t screenWidth_ = 0;
  int32_t screenHeight_ = 0;
};

}  // namespace gifapi
