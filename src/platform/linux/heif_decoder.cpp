// HEIF stills (HEIC from phones) through libheif: the primary image, with the
// transforms its file gives it (rotation, mirroring, crop) applied by libheif,
// decoded to interleaved RGB(A) and reduced to 8 bits here.

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/linux/image_format_decoders.h"
#include "platform/linux/input_file.h"
#include "platform/premultiply.h"

namespace gifapi::platform {
namespace {

struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The codecs register once for the process; never undone, since another
// thread may be decoding at any time.
void StartLibheif() {
  static std::once_flag once;
  std::call_once(once, [] { (void)heif_init(nullptr); });
}

std::FILE* FileOf(void* userdata) { return static_cast<std::FILE*>(userdata); }

int64_t ReaderPosition(void* userdata) { return TellFile(FileOf(userdata)); }

int ReaderRead(void* data, size_t size, void* userdata) {
  return std::fread(data, 1, size, FileOf(userdata)) == size ? 0 : -1;
}

int ReaderSeek(int64_t position, void* userdata) { return SeekFile(FileOf(userdata), position, SEEK_SET) ? 0 : -1; }

// The file does not grow: a size past its end is never reached.
heif_reader_grow_status ReaderWaitForSize(int64_t target, void* userdata) {
  std::FILE* file = FileOf(userdata);
  const int64_t at = TellFile(file);
  if (at < 0 || !SeekFile(file, 0, SEEK_END)) return heif_reader_grow_status_size_beyond_eof;
  const int64_t size = TellFile(file);
  SeekFile(file, at, SEEK_SET);
  return size >= target ? heif_reader_grow_status_size_reached : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader kFileReader = {1, ReaderPosition, ReaderRead, ReaderSeek, ReaderWaitForSize};

// round(v * 255 / max): every depth's full range onto 8 bits, as 16-bit PNG
// samples are scaled.
uint8_t ToEightBits(uint32_t v, uint32_t max) { return static_cast<uint8_t>((std::min(v, max) * 255 + max / 2) / max); }

// Interleaved R, G, B, A rows of 8 bits, or of 16-bit little-endian words
// holding `bits` bits, into B, G, R, A bytes with straight alpha.
void ToBgra(const uint8_t* source, int stride, int bits, ArgbBuffer& out) {
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t* in = source + static_cast<ptrdiff_t>(y) * stride;
    auto* row = reinterpret_cast<uint8_t*>(out.Row(y));
    if (bits == 8) {
      for (int32_t x = 0; x < out.width; ++x, in += 4, row += 4) {
        row[0] = in[2];
        row[1] = in[1];
        row[2] = in[0];
        row[3] = in[3];
      }
      continue;
    }
    const uint32_t max = (uint32_t{1} << bits) - 1;
    for (int32_t x = 0; x < out.width; ++x, in += 8, row += 4) {
      uint32_t word[4];
      for (int c = 0; c < 4; ++c) word[c] = in[2 * c] | uint32_t{in[2 * c + 1]} << 8;
      row[0] = ToEightBits(word[2], max);
      row[1] = ToEightBits(word[1], max);
      row[2] = ToEightBits(word[0], max);
      row[3] = ToEightBits(word[3], max);
    }
  }
}

// A file that stores premultiplied colour may still claim colour above
// alpha, which no premultiplied pixel has.
void ClampToAlpha(ArgbBuffer& image) {
  auto* p = reinterpret_cast<uint8_t*>(image.pixels.get());
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < count; ++i, p += 4) {
    for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
  }
}

}  // namespace

bool DecodeHeif(std::FILE* file, ArgbBuffer& out) {
  StartLibheif();
  std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
  if (!context) return false;
  // Grid tiles are decoded on this thread, as every other decoder works.
  heif_context_set_max_decoding_threads(context.get(), 0);
  if (heif_context_read_from_reader(context.get(), &kFileReader, file, nullptr).code != heif_error_Ok) return false;

  heif_image_handle* primary = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) return false;
  const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
  // Both the stored and the shown size: a rotation swaps them, and either is
  // what the codec and the transforms allocate.
  const int width = heif_image_handle_get_width(handle.get());
  const int height = heif_image_handle_get_height(handle.get());
  if (!ImageSizeIsAllowed(width, height) || !ImageSizeIsAllowed(heif_image_handle_get_ispe_width(handle.get()),
                                                                heif_image_handle_get_ispe_height(handle.get())))
    return false;

  const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
  if (!options) return false;
  heif_image* decoded = nullptr;
  if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                        deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA, options.get())
          .code != heif_error_Ok)
    return false;
  const std::unique_ptr<heif_image, ImageDeleter> image(decoded);
  const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!pixels || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
      heif_image_get_height(image.get(), heif_channel_interleaved) != height || bits < 8 || bits > 16 ||
      (bits == 8) == deep)
    return false;

  out = ArgbBuffer::Allocate(width, height);
  ToBgra(pixels, stride, bits, out);
  if (heif_image_handle_has_alpha_channel(handle.get())) {
    if (heif_image_handle_is_premultiplied_alpha(handle.get()))
      ClampToAlpha(out);
    else
      PremultiplyBgra(reinterpret_cast<uint8_t*>(out.pixels.get()), static_cast<size_t>(width) * height);
  }
  // No Exif Orientation is applied: a HEIF file's rotation is its transform
  // boxes, which libheif has applied; its Exif tag repeats the same turn.
  return true;
}

}  // namespace gifapi::platform
