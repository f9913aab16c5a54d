#pragma once
// The converter's holder of the open giflib output stream.

#include <cstdint>
#include <string>

#include "quant/colormap.h"

struct GifFileType;
struct ColorMapObject;

namespace gifapi {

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
  // One frame of palette indices (row stride = width). 1 when giflib took the
  // descriptor and every row, 0 otherwise.
  int PutFrame(const uint8_t* indices, int left, int top, int width, int height, uint16_t delay);
  // Writes the trailer and closes the file; nothing when no stream is open.
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

 private:
  GifFileType* handle_ = nullptr;
};

}  // namespace gifapi
