/*
 * Picks an image decoder from a file's first bytes, whatever its name says, and runs it.
 * DecodeImageFile and ProbeImageFile share OpenImage, which checks the path, opens it, matches the
 * signature and rewinds, so that the decoder or prober reads from byte 0. Probing gives no value
 * both for a failure and for a format without a prober. DecodeStagedPng takes its own route: it
 * accepts PNG alone and reports a failed read with a staging or memory code.
 */
#include "platform/image_decoder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/heif_signature.h"
#include "platform/linux/input_file.h"
#include "platform/linux/image_format_decoders.h"
#include "platform/system_error.h"

namespace gifapi::platform {
namespace {

using Decoder = bool (*)(std::FILE*, ArgbBuffer&);
using Prober = bool (*)(std::FILE*, ImageExtent&);

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// A BMP's file header, then its bitmap header up to the height.
constexpr size_t kBmpHeadSize = 26;

// A head shorter than the signature never matches, so a 2-byte file can still be BM but not JPEG.
bool StartsWith(const uint8_t* head, size_t size, const char* signature, size_t length) {
  return size >= length && std::memcmp(head, signature, length) == 0;
}

uint32_t Le16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
// Bytes 28 00 00 00 give 40, whatever the host's byte order.
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// The Windows headers (40 bytes and longer) hold signed 32-bit sides, a
// negative height for rows stored top-down; others are left to decoding.
bool ProbeBmp(std::FILE* file, ImageExtent& size) {
  uint8_t head[kBmpHeadSize];
  // Offset 14 holds the bitmap header's own length, 18 the width and 22 the height.
  if (std::fread(head, 1, sizeof head, file) != sizeof head || Le32(head + 14) < 40) return false;
  const int64_t width = static_cast<int32_t>(Le32(head + 18));
  // Widened before abs, because -2147483648 has no positive 32-bit counterpart; a stored height of
  // -480 gives 480.
  const int64_t height = std::abs(int64_t{static_cast<int32_t>(Le32(head + 22))});
  if (!ImageSizeIsAllowed(width, height)) return false;
  size = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return true;
}

struct Format {
  Decoder decode;
  Prober probe;  // null: the size is known only from decoding
};

Format FormatFor(const uint8_t* head, size_t size) {
  if (StartsWith(head, size, kPngSignature, 8)) return {DecodePng, ProbePng};
  if (StartsWith(head, size, "\xff\xd8\xff", 3)) return {DecodeJpeg, ProbeJpeg};
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) || StartsWith(head, size, "II+\0", 4) ||
      StartsWith(head, size, "MM\0+", 4))
    return {DecodeTiff, ProbeTiff};
  if (IsHeifImage(head, size)) return {DecodeHeif, nullptr};
  // Decoded just as the fallback is; the match only adds a prober.
  if (StartsWith(head, size, "BM", 2)) return {DecodeWithFfmpeg, ProbeBmp};
  return {DecodeWithFfmpeg, nullptr};
}

// Opens the file at `path` and finds its format from its first bytes,
// leaving the file at its start.
Status OpenImage(const std::u16string& path, std::optional<InputFile>& opened, Format& format) {
  GIFAPI_RETURN_IF_ERROR(CheckRegularInput(path));
  errno = 0;
  // Built inside the caller's optional, so the stream stays open after this function returns.
  const InputFile& file = opened.emplace(path);
  if (!file.get()) return ErrnoStatus(errno, ErrorCode::kInputUnreadable, path, "cannot be opened");
  uint8_t head[kHeifSignatureSize];
  // A short read is no failure: a file smaller than the buffer is matched on the bytes it has.
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (got == 0) {
    const int error = std::ferror(file.get()) ? errno : 0;
    return ErrnoStatus(error, ErrorCode::kInputUnreadable, path, error ? "cannot be read" : "the file is empty");
  }
  if (!SeekFile(file.get(), 0, SEEK_SET))
    return ErrnoStatus(errno, ErrorCode::kInputUnreadable, path, "cannot be read");
  format = FormatFor(head, got);
  return Status::Ok();
}

}  // namespace

// libpng, libjpeg-turbo, libtiff, libheif and libavcodec keep their state
// in the objects each call makes.
bool DecodesOnAnyThread() { return true; }

Status DecodeImageFile(const std::u16string& path, ArgbBuffer& out) {
  out.Reset();
  std::optional<InputFile> file;
  Format format{};
  GIFAPI_RETURN_IF_ERROR(OpenImage(path, file, format));
  if (!format.decode(file->get(), out)) {
    out.Reset();
    return FileStatus(ErrorCode::kInputUnreadable, path, "damaged, too large, or not an image of a format read here");
  }
  return Status::Ok();
}

std::optional<ImageExtent> ProbeImageFile(const std::u16string& path) {
  std::optional<InputFile> file;
  Format format{};
  ImageExtent size;
  // The order matters: file is dereferenced only once OpenImage has succeeded and a prober exists.
  if (!OpenImage(path, file, format).ok() || !format.probe || !format.probe(file->get(), size)) return std::nullopt;
  return size;
}

Status DecodeStagedPng(const std::u16string& path, const FileIdentity& identity, ArgbBuffer& out) {
  out.Reset();
  int fd = -1;
  GIFAPI_RETURN_IF_ERROR(OpenStagedFile(path, identity, fd));
  errno = 0;
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    // Saved first, since close may change errno; a failed fdopen leaves the descriptor for this
    // function to close.
    const int error = errno;
    ::close(fd);
    return ErrnoStatus(error, ErrorCode::kNoRoomToStage, path, "the staged frame cannot be read");
  }
  uint8_t head[8];
  const bool png = std::fread(head, 1, sizeof head, file) == sizeof head &&
                   StartsWith(head, sizeof head, kPngSignature, 8) && SeekFile(file, 0, SEEK_SET);
  // Cleared so that an errno left by earlier calls is not taken for the decoder's, then saved
  // before fclose can change it.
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
