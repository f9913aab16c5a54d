/*
 * Decodes a GIF with giflib into plain structs and plays its frames onto a canvas. ReadGif lets
 * giflib load the whole file, then copies the colour tables, indices and extension blocks, so the
 * result outlives giflib's handle. It also reads the raw bytes, from which it takes the version
 * text. CompositeFrames works on the copied GifImage alone and applies each frame's disposal after
 * storing what was shown.
 */
#include "common/gif_reader.h"

#include <gif_lib.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace gifapi::test {

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// A missing table gives an empty vector, which CompositeFrames takes as the sign to use the global
// colours.
std::vector<GifRgb> ColorsOf(const ColorMapObject* map) {
  std::vector<GifRgb> colors;
  if (!map) return colors;
  for (int i = 0; i < map->ColorCount; ++i) {
    colors.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  return colors;
}

// Takes the control block and the loop count from one list of extension blocks. If the list holds
// several control blocks, the last one sets the delay and disposal.
void ReadExtensions(const SavedImage& saved, GifImage& image, GifFrame& frame) {
  for (int e = 0; e < saved.ExtensionBlockCount; ++e) {
    const ExtensionBlock& block = saved.ExtensionBlocks[e];
    if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount == 4) {
      frame.hasControl = true;
      for (int k = 0; k < 4; ++k) frame.control[static_cast<size_t>(k)] = block.Bytes[k];
      // The delay is stored low byte first: 0x2C, 0x01 is 300. In the packed byte, bits 2 to 4 are
      // the disposal and bit 0 says whether the transparent index counts, so 0x09 means disposal 2
      // with transparency.
      frame.delay = block.Bytes[1] | (block.Bytes[2] << 8);
      frame.disposal = (block.Bytes[0] >> 2) & 7;
      if (block.Bytes[0] & 1) frame.transparentIndex = block.Bytes[3];
    }
  }
  // giflib keeps the sub-blocks of an application extension as continuation
  // blocks after the identifier block.
  for (int e = 0; e + 1 < saved.ExtensionBlockCount; ++e) {
    const ExtensionBlock& id = saved.ExtensionBlocks[e];
    const ExtensionBlock& data = saved.ExtensionBlocks[e + 1];
    if (id.Function == APPLICATION_EXT_FUNC_CODE && id.ByteCount == 11 &&
        std::string(reinterpret_cast<const char*>(id.Bytes), 11) == "NETSCAPE2.0" &&
        data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount >= 3 && data.Bytes[0] == 1) {
      // The count is low byte first as well. A stored 0 is kept as 0, which differs from an empty
      // loopCount, where the file has no loop block.
      image.loopCount = data.Bytes[1] | (data.Bytes[2] << 8);
    }
  }
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<GifImage> ReadGif(const std::filesystem::path& path) {
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.string().c_str(), &error));
  if (!gif || DGifSlurp(gif.get()) != GIF_OK) return std::nullopt;

  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  GifImage image;
  // The min keeps the range inside `bytes` if the second read of the file returns fewer than six
  // bytes.
  image.version.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min<size_t>(6, bytes.size())));
  image.width = gif->SWidth;
  image.height = gif->SHeight;
  image.colorResolution = gif->SColorResolution;
  image.background = gif->SBackGroundColor;
  image.globalColors = ColorsOf(gif->SColorMap);

  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& saved = gif->SavedImages[i];
    GifFrame frame;
    frame.left = saved.ImageDesc.Left;
    frame.top = saved.ImageDesc.Top;
    frame.width = saved.ImageDesc.Width;
    frame.height = saved.ImageDesc.Height;
    frame.interlaced = saved.ImageDesc.Interlace;
    frame.localColors = ColorsOf(saved.ImageDesc.ColorMap);
    // DGifSlurp de-interlaces RasterBits itself.
    const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    frame.indices.assign(saved.RasterBits, saved.RasterBits + count);
    ReadExtensions(saved, image, frame);
    image.frames.push_back(std::move(frame));
  }
  // A loop block placed after the last image lands in the trailing blocks.
  if (!image.loopCount && gif->ExtensionBlockCount > 0) {
    // Borrows the trailing blocks in a SavedImage so that ReadExtensions can be used again; it
    // looks at these two fields only. The blocks still belong to `gif` and are freed with it.
    SavedImage trailing{};
    trailing.ExtensionBlockCount = gif->ExtensionBlockCount;
    trailing.ExtensionBlocks = gif->ExtensionBlocks;
    GifFrame unused;
    ReadExtensions(trailing, image, unused);
  }
  return image;
}

std::vector<std::vector<uint8_t>> CompositeFrames(const GifImage& gif) {
  const size_t screenBytes = static_cast<size_t>(gif.width) * static_cast<size_t>(gif.height) * 4;
  std::vector<uint8_t> canvas(screenBytes, 0);
  std::vector<std::vector<uint8_t>> out;
  for (const GifFrame& frame : gif.frames) {
    const std::vector<GifRgb>& colors = frame.localColors.empty() ? gif.globalColors : frame.localColors;
    // Taken before the frame is drawn, because disposal 3 puts this state back for the next frame.
    const std::vector<uint8_t> before = canvas;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const int sx = frame.left + x;
        const int sy = frame.top + y;
        if (sx >= gif.width || sy >= gif.height) continue;
        const uint8_t index =
            frame.indices[static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)];
        if (frame.transparentIndex && index == *frame.transparentIndex) continue;
        // An index beyond the colour table draws opaque black.
        const GifRgb c = index < colors.size() ? colors[index] : GifRgb{};
        uint8_t* p = &canvas[(static_cast<size_t>(sy) * static_cast<size_t>(gif.width) + static_cast<size_t>(sx)) * 4];
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        p[3] = 255;
      }
    }
    // Stored before disposal, so clearing or restoring shows only from the next frame on.
    out.push_back(canvas);
    // Disposal 2 clears the frame's rectangle, cut to the screen, to transparent black and not to
    // the file's background colour.
    if (frame.disposal == 2) {
      for (int y = frame.top; y < std::min(frame.top + frame.height, gif.height); ++y) {
        for (int x = frame.left; x < std::min(frame.left + frame.width, gif.width); ++x) {
          uint8_t* p = &canvas[(static_cast<size_t>(y) * static_cast<size_t>(gif.width) + static_cast<size_t>(x)) * 4];
          p[0] = p[1] = p[2] = p[3] = 0;
        }
      }
    } else if (frame.disposal == 3) {
      canvas = before;
    }
  }
  return out;
}

}  // namespace gifapi::test
