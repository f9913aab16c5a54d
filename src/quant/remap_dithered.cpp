#include "quant/remap_dithered.h"

#include <cstring>

namespace gifapi {

// Placeholder until the remapper lands.
void RemapDithered(const ArgbBuffer& input, IndexBuffer& output, const Colormap&) {
  std::memset(output.pixels.get(), 0, static_cast<size_t>(input.width) * static_cast<size_t>(input.height));
}

}  // namespace gifapi
