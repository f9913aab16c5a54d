#include "gif/frame_encoder.h"

namespace gifapi {

// Placeholder until the frame encoder lands.
void WriteFrame(GifWriter&, const ArgbBuffer&, const ArgbBuffer&, int64_t, const Colormap&) {}

}  // namespace gifapi
