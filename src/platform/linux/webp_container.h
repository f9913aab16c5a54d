#pragma once
// The RIFF container of a WebP file: its canvas, and its frames one after the
// other, each a rectangle of the canvas with its duration, how it is drawn
// and where its coded picture lies in the file. A still picture is one frame
// covering the canvas. Only one frame's description is held at a time, so a
// file of a million frames costs no more memory than one of a single frame.

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/status.h"

namespace gifapi::platform {

struct WebpCanvas {
  uint32_t width = 0;
  uint32_t height = 0;
  bool animated = false;
  // As the file gives them: B, G, R, A in memory order, and 0 for forever.
  uint32_t background = 0;
  uint16_t loopCount = 0;
};

// A run of bytes of the file; size 0 when absent.
struct FileSpan {
  int64_t offset = 0;
  uint32_t size = 0;
};

struct WebpFrame {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t durationMs = 0;  // as written; 0 for a still picture
  bool blend = true;        // alpha-blended over the canvas, else replacing its rectangle
  bool dispose = false;     // its rectangle is cleared after it was shown
  bool lossless = false;    // `picture` is a VP8L bitstream, else VP8
  FileSpan alpha;           // the ALPH chunk's payload of a VP8 picture
  FileSpan picture;
};

class WebpContainer {
 public:
  // Reads the file header and everything before the first frame. The file
  // stays the caller's and must outlive the container. Fails with
  // kInputUnreadable naming `path` when the file is not a WebP picture or its
  // header is damaged.
  Status Open(std::FILE* file, const std::u16string& path);
  const WebpCanvas& canvas() const { return canvas_; }

  // The next frame, checked against the canvas; `more` is false after the
  // last. The data ends where the file does when it is shorter than its
  // header says (a truncated file plays up to its last whole frame). A frame
  // that is damaged (outside the canvas, of another size than its picture, no
  // picture) fails with kInputUnreadable.
  Status Next(WebpFrame& frame, bool& more);
  // Back to the first frame.
  void Rewind() { at_ = firstFrame_; }

 private:
  struct Chunk {
    uint32_t tag = 0;
    FileSpan payload;
    int64_t next = 0;
  };
  bool ReadChunk(int64_t at, int64_t end, Chunk& chunk) const;
  bool Read(int64_t at, void* out, size_t size) const;
  Status Damaged(const char* what) const;
  Status ReadPicture(int64_t begin, int64_t end, WebpFrame& frame) const;
  Status ReadAnimationFrame(const Chunk& chunk, WebpFrame& frame) const;

  std::FILE* file_ = nullptr;
  std::u16string path_;
  WebpCanvas canvas_;
  int64_t end_ = 0;         // end of the RIFF data within the file
  int64_t firstFrame_ = 0;  // the chunk the frames begin at
  int64_t at_ = 0;
};

}  // namespace gifapi::platform
