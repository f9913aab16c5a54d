/*
 * Opens a video through the supplied factory, agrees an output subtype with its reader, then pulls
 * samples one by one into the frame pipeline. OpenVideo has to succeed before ProcessSamples,
 * which uses the reader without testing it. GetVideoFormat also stores the frame rate that the
 * progress estimate needs. In the loop a sample is mapped onto the span, fetched if the pipeline
 * wants it, given a stride and handed on. One status variable carries the outcome of the latest
 * read to the end of the stage.
 */
#include "source/video_source.h"

#include <utility>

#include "common/time_units.h"
#include "platform/utf.h"
#include "source/trace.h"

namespace gifapi {

using platform::kFirstVideoStream;
using platform::kFlagEndOfStream;
using platform::kFlagNativeTypeChanged;
using platform::MajorType;
using platform::SampleRead;
using platform::VideoSubtype;

int32_t EstimateFrameCount(int64_t presentationDuration, uint32_t rateNumerator, uint32_t rateDenominator) {
  if (rateNumerator == 0) return 0;
  // At 30/1 a frame lasts 333,333 ticks, so 100,000,000 ticks (10 seconds) give 300 frames. The
  // product is formed in 64 bits because 32 would overflow. The result is 0 for a zero denominator
  // or a rate above one frame per tick, hence the test before the division.
  const uint64_t frameDuration = uint64_t{kTicksPerSecond} * rateDenominator / rateNumerator;
  if (frameDuration == 0) return 0;
  return static_cast<int32_t>(presentationDuration / static_cast<int64_t>(frameDuration));
}

Status VideoSource::OpenVideo(const std::u16string& path, const VideoReaderFactory& createReader,
                              StagingStore& staging) {
  inputPath = path;
  trace.Open(path);
  // A factory may report success and still leave no reader; that counts as unreadable. Its own
  // failure is passed on unchanged, while later failures get the path put in front. Either way no
  // reader is kept.
  if (const Status opened = createReader(path, reader); !opened.ok() || !reader) {
    reader.reset();
    return opened.ok() ? Status(ErrorCode::kInputUnreadable, platform::Utf16ToUtf8(path) + ": cannot be opened")
                       : opened;
  }
  // What the reader says of a stream is about this file.
  const auto named = [&path](const Status& status) {
    return Status(status.code(), platform::Utf16ToUtf8(path) + ": " + status.message(), status.systemError());
  };
  // Everything is deselected first, and the video stream is selected after its subtype is agreed,
  // so reads do not bring in audio or other streams.
  if (const Status selected = reader->SetStreamSelection(platform::kAllStreams, false); !selected.ok()) {
    return named(selected.As(ErrorCode::kInputUnreadable));
  }
  if (const Status configured = ConfigureDecoder(kFirstVideoStream); !configured.ok()) return named(configured);
  if (const Status selected = reader->SetStreamSelection(kFirstVideoStream, true); !selected.ok()) {
    return named(selected.As(ErrorCode::kInputUnreadable));
  }
  // Staging comes last, so a video that cannot be opened or decoded leaves it unprepared.
  return staging.PrepareStaging(path);
}

Status VideoSource::ConfigureDecoder(uint32_t stream) {
  MajorType major = MajorType::Other;
  GIFAPI_RETURN_IF_ERROR(reader->GetNativeMajorType(stream, major));
  // Only a video stream is ever configured; the converter asks nothing of
  // other kinds.
  if (major != MajorType::Video) return Status::Ok();
  Status status(ErrorCode::kUnsupported);
  // The first subtype accepted wins, so the order is the preference. The member changes on success
  // alone; after four refusals it keeps its earlier value.
  for (const VideoSubtype wanted : {VideoSubtype::RGB32, VideoSubtype::YUY2, VideoSubtype::IYUV, VideoSubtype::YV12}) {
    status = reader->SetOutputSubtype(stream, wanted);
    if (status.ok()) {
      subtype = wanted;
      return status;
    }
  }
  return status.As(ErrorCode::kUnsupported);
}

void VideoSource::GetVideoFormat(uint32_t& width, uint32_t& height) {
  uint32_t w = 0, h = 0, numerator = 0, denominator = 0;
  if (!reader || !reader->GetCurrentFormat(w, h, numerator, denominator).ok()) {
    width = 0;
    height = 0;
    return;
  }
  width = w;
  height = h;
  rateNumerator = numerator;
  rateDenominator = denominator;
}

void VideoSource::GetUprightFormat(uint32_t& width, uint32_t& height) {
  GetVideoFormat(width, height);
  if (reader && reader->GetOrientation().SwapsSides()) std::swap(width, height);
}

std::optional<int64_t> VideoSource::DurationMs() {
  int64_t duration = 0;
  if (!reader || !reader->GetDuration(duration).ok() || duration <= 0) return std::nullopt;
  // A millisecond is 10,000 ticks and the rest is dropped: 15,009,999 ticks give 1500. Zero or
  // negative durations count as unknown.
  return duration / (kTicksPerSecond / 1000);
}

Status VideoSource::ProcessSamples(VideoHost& host, FramePipeline& pipeline) {
  pipeline.SetOrientation(reader->GetOrientation());
  uint32_t width = 0, height = 0;
  // Must run before the estimate below, which reads the rate members this call sets.
  GetVideoFormat(width, height);
  int64_t presentationDuration = 0;
  if (!reader->GetDuration(presentationDuration).ok()) presentationDuration = 0;
  const int32_t estimate = EstimateFrameCount(
      span.IsWhole() ? presentationDuration : span.LengthWithin(presentationDuration), rateNumerator, rateDenominator);
  // A reader that cannot seek reads from the start; the span still drops
  // what lies before it.
  if (span.Start() > 0) (void)reader->SetCurrentPosition(span.Start());
  // Only the frames the pipeline keeps are converted.
  reader->DeferBuffers();
  spanReached = false;

  int32_t readNumber = 0;
  int32_t sampleCount = 0;
  bool endOfStream = false;
  bool firstSample = true;
  Status status;
  // The frame size is fixed for the whole stage; a size the frame buffers
  // cannot hold makes every frame unusable (its time is still counted).
  const bool sizeUsable = SizeIsAllowed(width, height);
  const auto frameWidth = sizeUsable ? static_cast<int32_t>(width) : 0;
  const auto frameHeight = sizeUsable ? static_cast<int32_t>(height) : 0;

  while (!endOfStream) {
    // Asked before each read, with the number of reads already made. A stop returns at once,
    // without a trace line and without staging the held frame.
    if (!host.Checkpoint(0, 2, readNumber, estimate)) return Status(ErrorCode::kStopped);
    ++readNumber;
    SampleRead read;
    status = reader->ReadSample(read);
    if (!status.ok()) {
      trace.Failed(status);
      return status;
    }
    trace.Read(readNumber, read.streamIndex, read.time);
    trace.Flags(read.flags);
    // The loop is not left here, because the same read may also carry a last sample.
    if (read.flags & kFlagEndOfStream) endOfStream = true;
    if (read.flags & kFlagNativeTypeChanged) {
      // The subtype may change here, and the sample of this same read is then interpreted with the
      // new one.
      status = ConfigureDecoder(read.streamIndex);
      if (!status.ok()) {
        trace.Failed(status);
        return status;
      }
    }
    if (!read.hasSample) continue;

    // Counted before the span is applied, so the final trace line includes samples outside the
    // span and dropped ones.
    ++sampleCount;
    const SampleSpan::Mapped mapped = span.Map(read.time, read.durationStatus.ok() ? read.duration : 0);
    if (mapped.use == SampleSpan::Use::kBefore) continue;
    // The status is still Ok from the read, so the held frame is staged after the loop.
    if (mapped.use == SampleSpan::Use::kPast) break;
    const int64_t duration = mapped.duration;
    // PassesOver is asked first to spare the cost of fetching a buffer the pipeline will not use.
    // Such a frame still goes on below, so that its duration reaches ProcessFrame.
    if (read.bufferDeferred && !pipeline.PassesOver(host, duration)) reader->FetchBuffer(read);
    if (!read.bufferStatus.ok()) {
      // The sample is dropped; the failure counts only if no later read
      // succeeds before the end.
      status = read.bufferStatus;
      continue;
    }
    if (firstSample) {
      // The clock starts at the first sample with a usable buffer, not at one that was dropped.
      pipeline.StartTimeAt(mapped.clock);
      firstSample = false;
    }
    spanReached = true;
    DecodedFrame frame;
    frame.data = read.buffer.data;
    frame.length = read.buffer.length;
    // A pitch given by the reader wins. Otherwise RGB32 divides the length by the rows, so
    // 1,228,800 bytes over 480 rows give 2560. YUY2 takes two bytes per pixel, and the planar
    // kinds one byte per luma sample.
    if (read.buffer.hasPitch) {
      frame.stride = read.buffer.pitch;
    } else if (subtype == VideoSubtype::RGB32) {
      frame.stride = height == 0 ? 0 : static_cast<int64_t>(read.buffer.length / height);
    } else if (subtype == VideoSubtype::YUY2) {
      frame.stride = int64_t{width} * 2;
    } else {
      frame.stride = width;
    }
    if (!pipeline.ProcessFrame(host, subtype, frame, frameWidth, frameHeight, duration)) {
      status = Status(ErrorCode::kNoRoomToStage, "a frame could not be staged");
      trace.Failed(status);
      return status;
    }
  }
  // A dropped sample with no good read after it leaves its failure in status; the held frame is
  // then not staged and the stage fails.
  if (status.ok() && !pipeline.StageHeldFrame(host)) {
    status = Status(ErrorCode::kNoRoomToStage, "a frame could not be staged");
  }
  if (!status.ok()) {
    trace.Failed(status);
    return status;
  }
  trace.Processed(sampleCount);
  return status;
}

}  // namespace gifapi
