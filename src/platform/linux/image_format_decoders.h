#pragma once
// The decoders behind DecodeImageFile, one per image library. Each reads the
// stream from its start and fills `out` with packed, premultiplied B, G, R, A
// rows; on failure it returns false and leaves `out` for the caller to reset.
// None of them prints anything or lets a library error escape.

#include <cstdio>

#include "common/argb_buffer.h"
#include "platform/image_decoder.h"

struct AVFrame;

namespace gifapi::platform {

bool DecodePng(std::FILE* file, ArgbBuffer& out);
bool DecodeJpeg(std::FILE* file, ArgbBuffer& out);
bool DecodeTiff(std::FILE* file, ArgbBuffer& out);
// The size the decoder beside each gives, from the header alone; false when
// the header is damaged or the size is refused.
bool ProbePng(std::FILE* file, ImageExtent& size);
bool ProbeJpeg(std::FILE* file, ImageExtent& size);
bool ProbeTiff(std::FILE* file, ImageExtent& size);
// HEIF stills: the primary image, shown as its transforms say.
bool DecodeHeif(std::FILE* file, ArgbBuffer& out);
// BMP and every other still-image format FFmpeg reads.
bool DecodeWithFfmpeg(std::FILE* file, ArgbBuffer& out);
// A frame FFmpeg decoded, in packed premultiplied B, G, R, A rows of its own
// size; false when it cannot be converted.
bool FrameToBgra(const AVFrame* frame, ArgbBuffer& out);

}  // namespace gifapi::platform
