#pragma once
// The converter's holder of the open giflib output stream.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "gif/gif_encoding.h"
#include "quant/colormap.h"

struct GifFileType;
struct ColorMapObject;

namespace gifapi {

struct GifColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// A palette colour (premultiplied, already in the output gamma) as a colour
// table entry: un-premultiplied and scaled by 256; alpha below 1/256 is black.
GifColor ToGifColor(const FloatPixel& color);

// Every frame marks this index transparent.
inline constexpr uint8_t kTransparentIndex = 255;
// Disposal methods of a frame: keep it on the screen, or clear its
// rectangle to the background (transparent) once it has been shown.
inline constexpr uint8_t kDisposalKeep = 1;
inline constexpr uint8_t kDisposalClear = 2;

class FrameOptimizer;
class LzwTable;
class ThreadPool;
struct CodedFrame;

// The image data (LZW codes, before sub-blocks) PutFrame writes for `count`
// indices on a stream whose frames are coded as they come: giflib's line
// writer's bytes. Any thread.
std::vector<uint8_t> CodePlainFrame(const uint8_t* indices, size_t count);

class GifWriter {
 public:
  GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  ~GifWriter();  // closes a stream that is still open

  // For the streams opened from now on.
  void SetEncoding(const GifEncoding& encoding) { encoding_ = encoding; }
  const GifEncoding& Encoding() const { return encoding_; }
  // Optimized streams (and with a size limit, every stream of the ladder)
  // are coded on the pool's threads; the bytes are the same for any pool,
  // or none.
  void SetPool(ThreadPool* pool) { pool_ = pool; }

  // Creates or truncates the file and writes the stream head. Fails (and no
  // stream is open) when the file cannot be created, giflib refuses it or the
  // head cannot be written (the file is then removed as Close does).
  Status Open(const std::u16string& path, int32_t width, int32_t height, const Colormap& palette, int32_t loopCount);
  // Fails when giflib did not take every part of the head.
  Status PutScreen(int32_t width, int32_t height, const ColorMapObject* colorMap, int32_t loopCount);
  // One frame of palette indices (row stride = width), with the disposal
  // method that applies after it is shown (0 none given, 1 keep, 2 clear to
  // the background). Fails when giflib did not take the descriptor and every
  // row, when no stream is open, and after any earlier failed write.
  // `codes`, when given, is CodePlainFrame of the indices, made ahead.
  Status PutFrame(const uint8_t* indices, int left, int top, int width, int height, uint16_t delay,
                  uint8_t disposal = 0, const std::vector<uint8_t>* codes = nullptr);
  // Frames given to PutFrame are coded as they come (the stream is open and
  // neither optimized nor written at several levels), so CodePlainFrame can
  // code them ahead.
  bool CodesPlainFrames() const { return handle_ && !optimizer_ && rungs_.empty(); }
  // A frame whose image data is already coded for this stream's table (as
  // the optimizer codes it).
  Status PutCodedFrame(const CodedFrame& frame);
  // Writes the trailer and closes the file; Ok when every write of the
  // stream and the close succeeded. Otherwise the incomplete file is removed
  // (when it is a regular file: a device or a pipe is only closed) and the
  // first failed write is returned. Nothing and Ok when no stream is open.
  Status Close();
  // Closes the stream and removes the file as a failed write would: for a
  // conversion that cannot finish it with every frame.
  void Abandon();
  bool IsOpen() const { return handle_ != nullptr; }
  // The stream opened last goes to a regular file, which a failure removes
  // (not a pipe or a device, which keep what they were given).
  bool ToRegularFile() const { return removeOnFailure_; }
  // The first failed write of the stream opened last (kCannotWrite, naming
  // the file, with the system's error); Ok when none. Kept after Close until
  // the next Open.
  const Status& WriteFailure() const { return failure_; }

  // With a size limit: the lossy level of the stream kept by the last
  // Close, -1 when none was kept.
  int LossyKept() const { return lossyKept_; }
  // With a size limit, after Close: each level the ladder wrote (this
  // stream's first) with its bytes.
  struct LevelBytes {
    int level = 0;
    int64_t bytes = 0;
  };
  const std::vector<LevelBytes>& LevelsTried() const { return tried_; }
  // Bytes of an optimized stream so far (the trailer counted once closed);
  // with a size limit, after Close, of the stream kept or else the smallest.
  int64_t CodedBytes() const { return bytes_; }

  // The logical screen of the stream opened last; frames never reach past it.
  int32_t ScreenWidth() const { return screenWidth_; }
  int32_t ScreenHeight() const { return screenHeight_; }

 private:
  // Remembers the first failure of a giflib call; `result` passes through.
  int Check(int result);
  bool Failed() const { return !failure_.ok(); }
  Status CloseStream();
  // Closes the ladder's other streams and keeps the least lossy one that fits.
  Status KeepWhatFits();
  // PutFrame with a size limit: the frame to every stream of the ladder.
  Status PutLadderFrame(const uint8_t* indices, int left, int top, int width, int height, uint16_t delay,
                        uint8_t disposal);
  // A new file for a rung of the ladder.
  Status NewRungFile(std::u16string& rungPath);
  // The control block and image descriptor of a frame.
  bool PutFrameHead(int left, int top, int width, int height, uint16_t delay, uint8_t disposal);
  // A frame's code stream after its head, in sub-blocks and their end;
  // false when a sub-block was not written.
  bool PutCodeBlocks(const std::vector<uint8_t>& codes);

  GifFileType* handle_ = nullptr;
  std::u16string path_;
  bool removeOnFailure_ = false;  // the output is a regular file
  Status failure_;
  int32_t screenWidth_ = 0;
  int32_t screenHeight_ = 0;
  GifEncoding encoding_;
  std::unique_ptr<FrameOptimizer> optimizer_;  // while an optimized stream is open
  std::unique_ptr<LzwTable> plainTable_;       // the frames of a stream that is not optimized
  uint8_t transparent_ = kTransparentIndex;    // the stream's transparent index
  int64_t bytes_ = 0;
  // With a size limit, the same frames at the ladder's greater levels.
  std::vector<std::unique_ptr<GifWriter>> rungs_;
  std::vector<std::u16string> rungPaths_;
  std::u16string rungFolder_;  // a private folder the rungs went to, if any
  ThreadPool* pool_ = nullptr;
  int lossyKept_ = -1;
  std::vector<LevelBytes> tried_;
};

}  // namespace gifapi
