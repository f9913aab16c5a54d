/*
 * Writes frames of palette indices as a GIF: giflib writes the headers and blocks, while the LZW
 * codes are made by this program's own encoders. PutFrame sends a frame one of three ways: coded
 * at once, through a FrameOptimizer that can hold it back, or, with a size limit, to a ladder of
 * further writers (rungs) with greater lossy levels and files of their own. Open sets up the
 * table, the optimizer and the rungs; Close writes what is still held and, with a limit, picks the
 * stream to keep. The first failure stays in failure_, and frames are then refused until the next
 * Open.
 */
#include "gif/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/thread_pool.h"
#include "gif/frame_optimizer.h"
#include "gif/lzw_encoder.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "quant/quant_constants.h"

namespace gifapi {

namespace {

// The clamps come before the cast, since converting a float outside the byte's range is undefined.
// A quotient of 0.5 gives 128, and 1.0 scales to 256 and is held at 255.
uint8_t ToColorByte(float quotient) {
  const float scaled = quotient * 256.0f;  // 256, not 255: 0.997 still reaches 255
  if (scaled >= 255.0f) return 255;
  if (scaled <= 0.0f) return 0;
  return static_cast<uint8_t>(scaled);
}

}  // namespace

GifColor ToGifColor(const FloatPixel& color) {
  // Leaving here also keeps the divisions below away from a zero alpha.
  if (color.a < kMinVisibleAlpha) return {};
  return {ToColorByte(color.r / color.a), ToColorByte(color.g / color.a), ToColorByte(color.b / color.a)};
}

namespace {

// Bits of the smallest colour table that holds `colors` entries and the
// transparent index after them.
int TableBits(uint32_t colors) {
  // With 4 colours 5 entries are needed: 2 bits hold 4, so the loop stops at 3 bits, a table of 8.
  // It never passes 8 bits, the largest table a GIF can have.
  int bits = 1;
  while ((1u << bits) < colors + 1 && bits < 8) ++bits;
  return bits;
}

}  // namespace

GifWriter::GifWriter() = default;
// A failure found here is lost, so a caller that needs the result calls Close first.
GifWriter::~GifWriter() { (void)Close(); }

// Only the first failure is stored; later ones usually follow from it and would hide the cause.
// EIO stands in when errno was left at 0.
int GifWriter::Check(int result) {
  if (result != GIF_OK && !Failed()) {
    failure_ = platform::ErrnoStatus(errno != 0 ? errno : EIO, ErrorCode::kCannotWrite, path_, "cannot be written");
  }
  return result;
}

Status GifWriter::Open(const std::u16string& path, int32_t width, int32_t height, const Colormap& palette,
                       int32_t loopCount) {
  (void)Close();
  // Cleared after Close, which may just have recorded a failure of the previous stream.
  failure_ = Status::Ok();
  int fd = -1;
  GIFAPI_RETURN_IF_ERROR(platform::OpenOutputDescriptor(path, fd));
  path_ = path;
  removeOnFailure_ = platform::IsRegularFileDescriptor(fd);
  int error = 0;
  handle_ = EGifOpenFileHandle(fd, &error);
  if (!handle_) {
    // Without a handle the descriptor is still ours to close; once giflib has it, EGifCloseFile
    // closes it.
    platform::CloseDescriptor(fd);
    if (removeOnFailure_) (void)platform::RemoveFile(path_);
    if (error == E_GIF_ERR_NOT_ENOUGH_MEM) return Status(ErrorCode::kOutOfMemory, "out of memory");
    return platform::FileStatus(ErrorCode::kCannotWrite, path_, "cannot be opened for writing");
  }
  screenWidth_ = width;
  screenHeight_ = height;

  // Entry 255 (and every entry past the palette) stays black; 255 is the
  // transparent index of every frame. Optimized streams have the smallest
  // table and its last entry as the transparent index.
  const uint32_t count = palette.colors < 256 ? palette.colors : 256;
  const int bits = encoding_.optimize ? TableBits(count) : 8;
  std::vector<GifColorType> table(size_t{1} << bits, GifColorType{0, 0, 0});
  FrameOptimizerSettings settings;
  for (uint32_t i = 0; i < count; ++i) {
    const GifColor c = ToGifColor(palette.palette[i].color);
    table[i] = GifColorType{c.red, c.green, c.blue};
    settings.colors[i] = c;
  }
  // The last entry: 255 in a plain stream, but 3 in an optimized one with 3 colours, whose table
  // has 4 entries.
  transparent_ = static_cast<uint8_t>(table.size() - 1);
  optimizer_.reset();
  if (encoding_.optimize) {
    settings.screenWidth = width;
    settings.screenHeight = height;
    settings.transparent = transparent_;
    // GIF allows no LZW code size below 2, even for a table of two entries.
    settings.minCodeSize = bits < 2 ? 2 : bits;
    settings.lossy = encoding_.lossy;
    optimizer_ = std::make_unique<FrameOptimizer>(settings);
  }
  // Counted by hand: 6 bytes of signature and 7 of screen descriptor, 3 per table entry, and 19
  // for the loop extension (2 + 1 + 11 + 1 + 3 + 1). A table of 4 entries starts at 44.
  bytes_ = 13 + 3 * static_cast<int64_t>(table.size()) + 19;  // screen, table, loop block
  rungs_.clear();
  rungPaths_.clear();
  lossyKept_ = -1;
  tried_.clear();
  // A pipe or device gets no rungs: KeepWhatFits may have to replace the output, and bytes already
  // sent there cannot be taken back.
  if (encoding_.maxBytes > 0 && removeOnFailure_) {
    for (const int level : kLossyLadder) {
      // From level 40 the rungs are 70, 100, 140 and 200. They stay in rising order, which
      // KeepWhatFits relies on to find the least lossy fit.
      if (level <= encoding_.lossy) continue;
      std::u16string rungPath;
      if (const Status made = NewRungFile(rungPath); !made.ok()) {
        (void)Close();
        return made;
      }
      auto rung = std::make_unique<GifWriter>();
      // The limit of 0 keeps a rung from building a ladder of its own and makes its Close a plain
      // CloseStream.
      rung->SetEncoding({true, level, 0});
      const Status opened = rung->Open(rungPath, width, height, palette, loopCount);
      if (!opened.ok()) {
        (void)Close();
        return opened;
      }
      rungs_.push_back(std::move(rung));
      rungPaths_.push_back(std::move(rungPath));
    }
  }
  ColorMapObject colorMap{};
  // giflib accepts only a power of two here, which the table's size is. It copies the map, so the
  // local table need not outlive this call.
  colorMap.ColorCount = static_cast<int>(table.size());
  colorMap.BitsPerPixel = bits;
  colorMap.SortFlag = false;
  colorMap.Colors = table.data();
  if (const Status head = PutScreen(width, height, &colorMap, loopCount); !head.ok()) {
    (void)Close();
    return head;
  }
  return Status::Ok();
}

Status GifWriter::PutScreen(int32_t width, int32_t height, const ColorMapObject* colorMap, int32_t loopCount) {
  if (!handle_) return Status(ErrorCode::kInternal, "no GIF is open");
  // Selects GIF89a, the version that has the extensions written below.
  EGifSetGifVersion(handle_, true);
  static constexpr char kIdentifier[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // The loop count is stored low byte first and only its low 16 bits are kept: 300 gives 0x2C,
  // 0x01.
  const uint8_t loop[3] = {0x01, static_cast<uint8_t>(loopCount & 0xFF), static_cast<uint8_t>((loopCount >> 8) & 0xFF)};
  Check(EGifPutScreenDesc(handle_, width, height, 8, 0, colorMap));
  Check(EGifPutExtensionLeader(handle_, APPLICATION_EXT_FUNC_CODE));
  Check(EGifPutExtensionBlock(handle_, sizeof kIdentifier, kIdentifier));
  Check(EGifPutExtensionBlock(handle_, sizeof loop, loop));
  Check(EGifPutExtensionTrailer(handle_));
  return failure_;
}

// Code size 8 matches the 256-entry table of a stream that is not optimized; these codes would not
// suit a smaller table.
std::vector<uint8_t> CodePlainFrame(const uint8_t* indices, size_t count) {
  return EncodeLzw(indices, count, 8, LzwTableRule::kResetWhenFull);
}

Status GifWriter::PutFrame(const uint8_t* indices, int left, int top, int width, int height, uint16_t delay,
                           uint8_t disposal, const std::vector<uint8_t>* codes) {
  if (!handle_) return Status(ErrorCode::kInternal, "no GIF is open");
  if (Failed()) return failure_;
  // Tested before optimizer_, which a stream with rungs has too: the branch below would give the
  // frame to this stream alone and leave the rungs behind. Both branches ignore `codes`.
  if (!rungs_.empty()) return PutLadderFrame(indices, left, top, width, height, delay, disposal);
  if (optimizer_) {
    const std::optional<CodedFrame> ready = optimizer_->Add(indices, left, top, width, height, delay, disposal, pool_);
    // No frame back is not an error: the optimizer holds it until a later Add or Finish, and
    // failure_ is Ok at this point.
    return ready ? PutCodedFrame(*ready) : failure_;
  }
  if (!PutFrameHead(left, top, width, height, delay, disposal)) return failure_;
  if (codes) {
    PutCodeBlocks(*codes);
    return failure_;
  }
  // CodePlainFrame with a table kept for the stream.
  if (!plainTable_) plainTable_ = std::make_unique<LzwTable>(8);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  PutCodeBlocks(EncodeLzw(indices, count, LzwTableRule::kResetWhenFull, *plainTable_));
  return failure_;
}

Status GifWriter::PutLadderFrame(const uint8_t* indices, int left, int top, int width, int height, uint16_t delay,
                                 uint8_t disposal) {
  // Every stream of the ladder takes the frame at once: the last is this
  // one. The trial encodings of all of them share the pool, and each rung
  // writes its own file; this stream is written here after.
  std::vector<FrameOptimizer*> streams;
  for (const std::unique_ptr<GifWriter>& rung : rungs_) streams.push_back(rung->optimizer_.get());
  streams.push_back(optimizer_.get());
  // Begin reports how many trials each stream wants. They are flattened into (stream, trial) pairs
  // so that threads are shared across streams: counts of 2 and 3 make five jobs. Every Trial comes
  // between its stream's Begin and End.
  std::vector<size_t> trials(streams.size());
  ParallelFor(pool_, streams.size(),
              [&](size_t i) { trials[i] = streams[i]->Begin(indices, left, top, width, height, delay, disposal); });
  std::vector<std::pair<size_t, size_t>> work;
  for (size_t i = 0; i < streams.size(); ++i) {
    for (size_t t = 0; t < trials[i]; ++t) work.emplace_back(i, t);
  }
  ParallelFor(pool_, work.size(), [&](size_t k) { streams[work[k].first]->Trial(work[k].second); });
  // Each rung reports into its own slot and only the last index sets `ready`, so no two threads
  // write the same variable and failure_ is left to the calling thread.
  std::vector<Status> put(rungs_.size());
  std::optional<CodedFrame> ready;
  ParallelFor(pool_, streams.size(), [&](size_t i) {
    std::optional<CodedFrame> done = streams[i]->End();
    if (i == rungs_.size()) {
      ready = std::move(done);
    } else if (done) {
      put[i] = rungs_[i]->PutCodedFrame(*done);
    }
  });
  for (const Status& p : put) {
    // A rung's failure becomes this stream's, which stops the whole ladder.
    if (!p.ok() && !Failed()) failure_ = p;
  }
  if (Failed()) return failure_;
  return ready ? PutCodedFrame(*ready) : failure_;
}

// The control block must come right before the image it applies to. Disposal 2 with a delay of 300
// gives the bytes 0x09, 0x2C, 0x01 and the transparent index. The null colour map makes the frame
// use the global table.
bool GifWriter::PutFrameHead(int left, int top, int width, int height, uint16_t delay, uint8_t disposal) {
  // Disposal in bits 2..4, transparent flag set.
  const uint8_t packed = static_cast<uint8_t>(0x01 | (disposal & 7) << 2);
  const uint8_t control[4] = {packed, static_cast<uint8_t>(delay & 0xFF), static_cast<uint8_t>(delay >> 8),
                              transparent_};
  Check(EGifPutExtensionLeader(handle_, GRAPHICS_EXT_FUNC_CODE));
  Check(EGifPutExtensionBlock(handle_, sizeof control, control));
  Check(EGifPutExtensionTrailer(handle_));
  return Check(EGifPutImageDesc(handle_, left, top, width, height, false, nullptr)) == GIF_OK;
}

Status GifWriter::PutCodedFrame(const CodedFrame& frame) {
  if (!handle_) return Status(ErrorCode::kInternal, "no GIF is open");
  if (Failed() || !PutFrameHead(frame.left, frame.top, frame.width, frame.height, frame.delay, frame.disposal)) {
    return failure_;
  }
  if (!PutCodeBlocks(frame.codes)) return failure_;
  // Control block, descriptor, code size, the sub-blocks and their end.
  const auto codes = static_cast<int64_t>(frame.codes.size());
  // The division rounds up to count one length byte per sub-block: 600 bytes of codes need 3, so
  // the frame adds 8 + 10 + 1 + 600 + 3 + 1 = 623.
  bytes_ += 8 + 10 + 1 + codes + (codes + 254) / 255 + 1;
  return failure_;
}

bool GifWriter::PutCodeBlocks(const std::vector<uint8_t>& codes) {
  // giflib has written the minimum code size (the table's bits); the codes
  // follow in sub-blocks of up to 255 bytes, each led by its length.
  uint8_t block[256];
  for (size_t at = 0; at < codes.size();) {
    // 600 bytes go out as blocks of 255, 255 and 90.
    const size_t n = std::min<size_t>(255, codes.size() - at);
    block[0] = static_cast<uint8_t>(n);
    std::memcpy(block + 1, codes.data() + at, n);
    if (Check(at == 0 ? EGifPutCode(handle_, 0, block) : EGifPutCodeNext(handle_, block)) != GIF_OK) return false;
    at += n;
  }
  // A null block writes the zero length that ends the image data.
  Check(EGifPutCodeNext(handle_, nullptr));
  return true;
}

Status GifWriter::Close() {
  if (!handle_) return Status::Ok();
  if (encoding_.maxBytes <= 0) return CloseStream();
  const Status status = KeepWhatFits();
  // Only now are the rung files moved or removed, so the folder is empty. The exchange clears the
  // name for the next Open.
  if (!rungFolder_.empty()) (void)platform::RemoveEmptyFolder(std::exchange(rungFolder_, std::u16string()));
  return status;
}

Status GifWriter::KeepWhatFits() {
  const int64_t limit = encoding_.maxBytes;
  std::vector<std::unique_ptr<GifWriter>> rungs = std::move(rungs_);
  std::vector<std::u16string> paths = std::move(rungPaths_);
  (void)CloseStream();
  // All streams are closed before sizes are compared, since closing adds the frame still held and
  // the trailer to bytes_.
  for (const std::unique_ptr<GifWriter>& rung : rungs) {
    const Status closed = rung->Close();
    if (!closed.ok() && !Failed()) failure_ = closed;
  }
  tried_.assign(1, {encoding_.lossy, bytes_});
  for (const std::unique_ptr<GifWriter>& rung : rungs) tried_.push_back({rung->encoding_.lossy, rung->bytes_});
  // The least lossy stream that fits: this one, else the first rung.
  size_t kept = bytes_ <= limit ? 0 : rungs.size() + 1;
  // `kept` is 0 for this stream, i + 1 for rung i and rungs.size() + 1 for none. With a limit of
  // 1000, this stream at 1500 and rungs of 1200, 900 and 700 bytes, it ends at 2, the 900-byte
  // rung.
  for (size_t i = 0; kept > rungs.size() && i < rungs.size(); ++i) {
    if (rungs[i]->bytes_ <= limit) kept = i + 1;
  }
  // A failed write in any stream discards them all, even if another would fit.
  if (Failed() || kept > rungs.size()) {
    if (!Failed()) {
      const int64_t smallest = rungs.empty() ? bytes_ : rungs.back()->bytes_;
      bytes_ = smallest;
      failure_ =
          Status(ErrorCode::kOverSizeLimit, "even the smallest GIF tried (" + std::to_string(smallest) +
                                                " bytes) is over the limit of " + std::to_string(limit) + " bytes");
    }
    if (removeOnFailure_) (void)platform::RemoveFile(path_);
    for (const std::u16string& p : paths) (void)platform::RemoveFile(p);
    return failure_;
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i + 1 != kept) (void)platform::RemoveFile(paths[i]);
  }
  if (kept == 0) {
    lossyKept_ = encoding_.lossy;
    return failure_;
  }
  lossyKept_ = rungs[kept - 1]->encoding_.lossy;
  bytes_ = rungs[kept - 1]->bytes_;
  if (!platform::ReplaceFile(paths[kept - 1], path_).ok()) {
    // Another file system, or a name that cannot be replaced: copied.
    failure_ = platform::CopyFileOver(paths[kept - 1], path_);
    (void)platform::RemoveFile(paths[kept - 1]);
    if (Failed()) (void)platform::RemoveFile(path_);
  }
  return failure_;
}

// Once the private folder exists, later rungs go straight there without trying beside the output
// again.
Status GifWriter::NewRungFile(std::u16string& rungPath) {
  // Beside the output where it can be made there (a name of a descriptor,
  // /proc/self/fd/N, has no folder to write in), else in a private folder.
  if (rungFolder_.empty() && platform::CreateUniqueFile(platform::FolderOf(path_), u".gifapi_lossy_", rungPath).ok()) {
    return Status::Ok();
  }
  if (rungFolder_.empty()) GIFAPI_RETURN_IF_ERROR(platform::CreatePrivateFolder(u"gifapi_lossy_", rungFolder_));
  return platform::CreateUniqueFile(rungFolder_, u"lossy_", rungPath);
}

Status GifWriter::CloseStream() {
  if (!handle_) return Status::Ok();
  if (optimizer_) {
    // The held frame must be written before the optimizer goes and before giflib adds the trailer.
    if (const std::optional<CodedFrame> last = optimizer_->Finish()) (void)PutCodedFrame(*last);
    optimizer_.reset();
  }
  int error = 0;
  // The trailer and the buffered rest reach the file only here: a full disk
  // often shows first in this close.
  errno = 0;
  Check(EGifCloseFile(handle_, &error));
  ++bytes_;  // the trailer
  handle_ = nullptr;
  if (Failed() && removeOnFailure_) (void)platform::RemoveFile(path_);
  return failure_;
}

void GifWriter::Abandon() {
  if (!handle_) return;
  // Dropped without Finish, so a frame still held is never written.
  optimizer_.reset();
  // The close result bypasses Check, so failure_ stays as it was.
  int error = 0;
  (void)EGifCloseFile(handle_, &error);
  handle_ = nullptr;
  if (removeOnFailure_) (void)platform::RemoveFile(path_);
}

}  // namespace gifapi
