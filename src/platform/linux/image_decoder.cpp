#include "platform/image_decoder.h"

#include <cstring>

#include "platform/linux/input_file.h"
#include "platform/linux/image_format_decoders.h"

namespace gifapi::platform {
namespace {

using Decoder = bool (*)(std::FILE*, ArgbBuffer&);

bool StartsWith(const uint8_t* head, size_t size, const char* signature, size_t length) {
  return size >= length && std::memcmp(head, signature, length) == 0;
}

Decoder DecoderFor(const uint8_t* head, size_t size) {
  if (StartsWith(head, size, "\x89PNG\r\n\x1a\n", 8)) return DecodePng;
  if (StartsWith(head, size, "\xff\xd8\xff", 3)) return DecodeJpeg;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) || StartsWith(head, size, "II+\0", 4) ||
      StartsWith(head, size, "MM\0+", 4))
    return DecodeTiff;
  return DecodeWithFfmpeg;
}

}  // namespace

// libpng, libjpeg-turbo, libtiff and libavcodec keep their state in the
// objects each call makes.
bool DecodesOnAnyThread() { return true; }

bool DecodeImageFile(const std::u16string& path, ArgbBuffer& out) {
  out.Reset();
  InputFile file(path);
  if (!file.get()) return false;
  uint8_t head[8];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (got == 0 || !SeekFile(file.get(), 0, SEEK_SET)) return false;
  if (!DecoderFor(head, got)(file.get(), out)) {
    out.Reset();
    return false;
  }
  return true;
}

}  // namespace gifapi::platform
