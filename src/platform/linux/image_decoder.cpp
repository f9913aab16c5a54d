#include "platform/image_decoder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/heif_signature.h"
#include "platform/linux/input_file.h"
#include "platform/linux/image_format_decoders.h"
#include "platform/system_error.h"

namespace gifapi::platform {
namespace {

using Decoder = bool (*)(std::FILE*, ArgbBuffer&);

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool StartsWith(const uint8_t* head, size_t size, const char* signature, size_t length) {
  return size >= length && std::memcmp(head, signature, length) == 0;
}

Decoder DecoderFor(const uint8_t* head, size_t size) {
  if (StartsWith(head, size, kPngSignature, 8)) return DecodePng;
  if (StartsWith(head, size, "\xff\xd8\xff", 3)) return DecodeJpeg;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) || StartsWith(head, size, "II+\0", 4) ||
      StartsWith(head, size, "MM\0+", 4))
    return DecodeTiff;
  if (IsHeifImage(head, size)) return DecodeHeif;
  return DecodeWithFfmpeg;
}

}  // namespace

// libpng, libjpeg-turbo, libtiff, libheif and libavcodec keep their state
// in the objects each call makes.
bool DecodesOnAnyThread() { return true; }

Status DecodeImageFile(const std::u16string& path, ArgbBuffer& out) {
  out.Reset();
  GIFAPI_RETURN_IF_ERROR(CheckRegularInput(path));
  errno = 0;
  InputFile file(path);
  if (!file.get()) return ErrnoStatus(errno, ErrorCode::kInputUnreadable, path, "cannot be opened");
  uint8_t head[kHeifSignatureSize];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (got == 0) {
    const int error = std::ferror(file.get()) ? errno : 0;
    return ErrnoStatus(error, ErrorCode::kInputUnreadable, path, error ? "cannot be read" : "the file is empty");
  }
  if (!SeekFile(file.get(), 0, SEEK_SET))
    return ErrnoStatus(errno, ErrorCode::kInputUnreadable, path, "cannot be read");
  if (!DecoderFor(head, got)(file.get(), out)) {
    out.Reset();
    return FileStatus(ErrorCode::kInputUnreadable, path, "damaged, too large, or not an image of a format read here");
  }
  return Status::Ok();
}

Status DecodeStagedPng(const std::u16string& path, const FileIdentity& identity, ArgbBuffer& out) {
  out.Reset();
  int fd = -1;
  GIFAPI_RETURN_IF_ERROR(OpenStagedFile(path, identity, fd));
  errno = 0;
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    return ErrnoStatus(error, ErrorCode::kNoRoomToStage, path, "the staged frame cannot be read");
  }
  uint8_t head[8];
  const bool png = std::fread(head, 1, sizeof head, file) == sizeof head &&
                   StartsWith(head, sizeof head, kPngSignature, 8) && SeekFile(file, 0, SEEK_SET);
  errno = 0;
  const bool decoded = png && DecodePng(file, out);
  const int error = errno;
  std::fclose(file);
  if (decoded) return Status::Ok();
  out.Reset();
  if (IsExhaustion(error)) return ErrnoStatus(error, ErrorCode::kOutOfMemory, path, "the staged frame cannot be read");
  return FileStatus(ErrorCode::kNoRoomToStage, path, "the staged frame cannot be read back");
}

}  // namespace gifapi::platform
