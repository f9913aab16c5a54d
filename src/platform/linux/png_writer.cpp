#include "platform/png_writer.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include "common/argb_buffer.h"
#include "platform/system_error.h"
#include "platform/utf.h"

namespace gifapi::platform {
namespace {

[[noreturn]] void OnError(png_structp png, png_const_charp) {
  std::longjmp(*static_cast<std::jmp_buf*>(png_get_error_ptr(png)), 1);
}
void OnWarning(png_structp, png_const_charp) {}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    grown = false;  // no exception may cross libpng's C frames
  }
  if (!grown) png_error(png, "out of memory");
}
void FlushNothing(png_structp) {}

// Holds nothing with a destructor: libpng's errors leave it by longjmp.
// Writes to `file`, or appends to `memory` when file is null.
bool WriteRows(std::FILE* file, std::vector<uint8_t>* memory, const uint8_t* first, ptrdiff_t stride, png_uint_32 width,
               png_uint_32 height, const PngSettings& settings) {
  std::jmp_buf jump;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &jump, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(jump)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (file) {
    png_init_io(png, file);
  } else {
    png_set_write_fn(png, memory, AppendBytes, FlushNothing);
  }
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, settings.level);
  png_set_compression_strategy(png, settings.strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
  png_write_info(png, info);
  // The rows go in as they are: libpng drops the fourth byte and swaps to RGB.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (png_uint_32 y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(first + static_cast<ptrdiff_t>(y) * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Staged frames live for seconds and are read back once: the Sub filter with
// run-length deflate at level 1. The residuals of camera footage hold few
// long matches, so searching for them would only cost time.
const PngSettings kStagingPngSettings = {1, PNG_FILTER_SUB, Z_RLE};

Status WritePngRgb(const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width,
                   int32_t height) {
  return WritePngRgb(path, pixels, strideBytes, width, height, kStagingPngSettings);
}

namespace {

bool FrameIsWritable(const uint32_t* pixels, int32_t strideBytes, int32_t width, int32_t height) {
  return pixels && SizeIsAllowed(width, height) && strideBytes >= width * int64_t{4};
}

// Closes `file` after a write that did or did not succeed; the failed
// write's reason outlives the close.
Status CloseAfterWrite(std::FILE* file, const std::u16string& path, bool written) {
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno;
  if (!written)
    return ErrnoStatus(writeError != 0 ? writeError : EIO, ErrorCode::kCannotWrite, path, "cannot be written");
  if (!closed)
    return ErrnoStatus(closeError != 0 ? closeError : EIO, ErrorCode::kCannotWrite, path, "cannot be written");
  return Status::Ok();
}

// Writes the PNG to `file` and closes it.
Status WriteAndCloseFile(std::FILE* file, const std::u16string& path, const uint32_t* pixels, int32_t strideBytes,
                         int32_t width, int32_t height, const PngSettings& settings) {
  errno = 0;
  const bool written = WriteRows(file, nullptr, reinterpret_cast<const uint8_t*>(pixels), strideBytes,
                                 static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), settings);
  return CloseAfterWrite(file, path, written);
}

}  // namespace

Status WritePngRgb(const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width,
                   int32_t height, const PngSettings& settings) {
  if (!FrameIsWritable(pixels, strideBytes, width, height)) {
    return FileStatus(ErrorCode::kInvalidArgument, path, "no frame to write");
  }
  errno = 0;
  std::FILE* file = std::fopen(Utf16ToUtf8(path).c_str(), "wb");
  if (!file) return ErrnoStatus(errno, ErrorCode::kCannotWrite, path, "cannot be created");
  return WriteAndCloseFile(file, path, pixels, strideBytes, width, height, settings);
}

Status WritePngRgb(int fd, const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width,
                   int32_t height) {
  if (!FrameIsWritable(pixels, strideBytes, width, height)) {
    ::close(fd);
    return FileStatus(ErrorCode::kInvalidArgument, path, "no frame to write");
  }
  errno = 0;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    return ErrnoStatus(error, ErrorCode::kCannotWrite, path, "cannot be written");
  }
  return WriteAndCloseFile(file, path, pixels, strideBytes, width, height, kStagingPngSettings);
}

bool EncodesPngOnAnyThread() { return true; }

Status EncodePngRgb(const uint32_t* pixels, int32_t strideBytes, int32_t width, int32_t height,
                    std::vector<uint8_t>& png) {
  png.clear();
  if (!FrameIsWritable(pixels, strideBytes, width, height)) {
    return Status(ErrorCode::kInvalidArgument, "no frame to encode");
  }
  // Room for a frame that does not compress, so that libpng's growing
  // output is not copied over and over.
  png.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2 + 1024);
  if (!WriteRows(nullptr, &png, reinterpret_cast<const uint8_t*>(pixels), strideBytes, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), kStagingPngSettings)) {
    png.clear();
    // Appending to memory is the only way it fails.
    return Status(ErrorCode::kOutOfMemory, "out of memory while staging a frame");
  }
  return Status::Ok();
}

Status WriteFileBytes(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  errno = 0;
  std::FILE* file = std::fopen(Utf16ToUtf8(path).c_str(), "wb");
  if (!file) return ErrnoStatus(errno, ErrorCode::kCannotWrite, path, "cannot be created");
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return CloseAfterWrite(file, path, written);
}

}  // namespace gifapi::platform
