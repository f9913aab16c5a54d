#pragma once
// Reads a GIF file back with giflib's decoder, independently of the writer,
// and renders its frames for pixel comparisons.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gifapi::test {

struct GifRgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const GifRgb&) const = default;
};

struct GifFrame {
  // The graphic control block before the image, when there is one.
  bool hasControl = false;
  std::array<uint8_t, 4> control{};  // packed flags, delay low, delay high, transparent index
  int delay = 0;                     // hundredths of a second
  int disposal = 0;
  std::optional<int> transparentIndex;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::vector<GifRgb> localColors;  // empty: the global table applies
  std::vector<uint8_t> indices;     // width * height, row-major, de-interlaced
};

struct GifImage {
  std::string version;  // "GIF87a" or "GIF89a"
  int width = 0;
  int height = 0;
  int colorResolution = 0;
  int background = 0;
  std::vector<GifRgb> globalColors;  // empty when the file has no global table
  std::optional<int> loopCount;      // from a NETSCAPE2.0 application block
  std::vector<GifFrame> frames;
};

// Decodes the whole file; nothing when giflib cannot read it to its end.
std::optional<GifImage> ReadGif(const std::filesystem::path& path);

// The file's bytes (empty when it cannot be read).
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// One RGBA canvas (width * height * 4 bytes, R, G, B, A) per frame: what a
// viewer shows after that frame, starting from a transparent black screen and
// honouring transparency and the disposal methods. Pixels of a frame outside
// the screen are dropped.
std::vector<std::vector<uint8_t>> CompositeFrames(const GifImage& gif);

}  // namespace gifapi::test
