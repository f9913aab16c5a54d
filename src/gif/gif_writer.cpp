#include "gif/gif_writer.h"

namespace gifapi {

// Placeholder until the stream writer lands.
GifWriter::~GifWriter() { Close(); }
bool GifWriter::Open(const std::u16string&, int32_t, int32_t, const Colormap&, int32_t) { return false; }
void GifWriter::PutScreen(int32_t, int32_t, const ColorMapObject*, int32_t) {}
int GifWriter::PutFrame(const uint8_t*, int, int, int, int, uint16_t) { return 0; }
void GifWriter::Close() { handle_ = nullptr; }

}  // namespace gifapi
