// The video reader on Media Foundation's source reader in synchronous mode.
// Media Foundation's HRESULTs become the library's Status at each method's
// return (FromHresult). Each decoded frame stays locked
// in its buffer until the next read (or the reader's end), as the interface
// promises; frames stored bottom-up are copied top-down. The read after it
// is taken early: its time ends the frame (FrameClock).

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <propvarutil.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/argb_buffer.h"
#include "common/time_units.h"
#include "platform/frame_timing.h"
#include "platform/video_reader.h"
#include "platform/win/com_ptr.h"
#include "platform/win/wide_path.h"
#include "platform/win/win_status.h"

namespace gifapi::platform {
namespace {

// MF_MT_VIDEO_ROTATION (Windows 8 and later; the headers declare it only for
// such targets).
constexpr GUID kVideoRotation = {0xc380465d, 0x2271, 0x428c, {0x9b, 0x83, 0xec, 0xea, 0x3b, 0x4a, 0x85, 0xc1}};

const GUID& SubtypeGuid(VideoSubtype subtype) {
  switch (subtype) {
    case VideoSubtype::RGB32:
      return MFVideoFormat_RGB32;
    case VideoSubtype::YUY2:
      return MFVideoFormat_YUY2;
    case VideoSubtype::IYUV:
      return MFVideoFormat_IYUV;
    case VideoSubtype::YV12:
      return MFVideoFormat_YV12;
    case VideoSubtype::None:
      break;
  }
  return GUID_NULL;
}

// Bytes of one frame of `subtype` with rows `pitch` bytes apart.
uint64_t FrameBytes(VideoSubtype subtype, uint64_t pitch, uint64_t height) {
  if (subtype == VideoSubtype::IYUV || subtype == VideoSubtype::YV12) return pitch * height + (pitch / 2) * height;
  return pitch * height;
}

// The nominal frame interval of a media type, in 100-ns ticks, rounded to
// the nearest.
std::optional<int64_t> NominalInterval(IMFMediaType& type) {
  UINT32 numerator = 0, denominator = 0;
  if (FAILED(MFGetAttributeRatio(&type, MF_MT_FRAME_RATE, &numerator, &denominator)) || numerator == 0 ||
      denominator == 0)
    return std::nullopt;
  return static_cast<int64_t>((uint64_t{kTicksPerSecond} * denominator + numerator / 2) / numerator);
}

// A sample's times as Media Foundation gives them, already in ticks. A
// duration longer than the whole presentation (`presentation` > 0) is none:
// wine gives the last frame of a Matroska clip one of some 10^18 ticks.
FrameStamp StampOf(IMFSample& sample, int64_t presentation) {
  FrameStamp stamp;
  LONGLONG time = 0, duration = 0;
  stamp.hasTime = SUCCEEDED(sample.GetSampleTime(&time));
  stamp.time = time;
  if (SUCCEEDED(sample.GetSampleDuration(&duration)) && (presentation <= 0 || duration <= presentation))
    stamp.duration = duration;
  return stamp;
}

// Refused formats and absent streams or attributes are what callers tell
// apart; everything else is a read that failed.
Status FromHresult(HRESULT hr) {
  if (SUCCEEDED(hr)) return Status::Ok();
  switch (hr) {
    case MF_E_INVALIDMEDIATYPE:
    case MF_E_ATTRIBUTENOTFOUND:
      return Status(ErrorCode::kUnsupported, "the decoder cannot deliver this");
    case MF_E_INVALIDSTREAMNUMBER:
    case MF_E_INVALIDREQUEST:
    case E_INVALIDARG:
      return Status(ErrorCode::kInvalidArgument, "no such stream or no format agreed");
    default:
      return HresultStatus(hr, ErrorCode::kInputUnreadable, u"the video", "cannot be read");
  }
}

class MfVideoReader final : public VideoReader {
 public:
  ~MfVideoReader() override { ReleaseFrame(); }
  Status Open(const std::u16string& path);

  Status SetStreamSelection(uint32_t stream, bool selected) override;
  Status GetNativeMajorType(uint32_t stream, MajorType& major) override;
  Status SetOutputSubtype(uint32_t stream, VideoSubtype subtype) override;
  Status GetCurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator,
                          uint32_t& rateDenominator) override;
  Status GetDuration(int64_t& duration) override;
  Status ReadSample(SampleRead& read) override;
  Status SetCurrentPosition(int64_t time) override;
  Orientation GetOrientation() const override { return orientation_; }

 private:
  HRESULT OpenReader(const std::u16string& path);
  HRESULT SelectStream(uint32_t stream, bool selected);
  HRESULT MajorTypeOf(uint32_t stream, MajorType& major);
  HRESULT SetSubtype(uint32_t stream, VideoSubtype subtype);
  HRESULT CurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator, uint32_t& rateDenominator);
  HRESULT Duration(int64_t& duration);
  HRESULT Read(SampleRead& read);
  // One read of the source reader, not yet handed over.
  struct Pulled {
    HRESULT hr = S_OK;
    DWORD streamIndex = 0;
    DWORD flags = 0;
    LONGLONG time = 0;
    ComPtr<IMFSample> sample;
  };
  Pulled Pull();
  HRESULT Seek(int64_t time);
  void ReleaseFrame();
  HRESULT LockFrame(IMFSample& sample, FrameBuffer& frame);

  ComPtr<IMFSourceReader> reader_;
  // The read after the frame handed out, taken early for its time, which
  // ends that frame.
  std::optional<Pulled> ahead_;
  FrameClock clock_;
  int64_t presentation_ = 0;  // ticks; 0 when not known
  VideoSubtype subtype_ = VideoSubtype::None;
  // The frame handed out by the last read.
  ComPtr<IMFMediaBuffer> buffer_;
  ComPtr<IMF2DBuffer> buffer2d_;
  bool locked_ = false;
  std::vector<uint8_t> flipped_;
  Orientation orientation_;
};

Status MfVideoReader::Open(const std::u16string& path) {
  const HRESULT hr = OpenReader(path);
  if (SUCCEEDED(hr)) return Status::Ok();
  if (hr == E_OUTOFMEMORY) return HresultStatus(hr, ErrorCode::kOutOfMemory, path, "out of memory");
  return HresultStatus(hr, ErrorCode::kInputUnreadable, path, "not a video that can be decoded");
}

Status MfVideoReader::SetStreamSelection(uint32_t stream, bool selected) {
  return FromHresult(SelectStream(stream, selected));
}
Status MfVideoReader::GetNativeMajorType(uint32_t stream, MajorType& major) {
  return FromHresult(MajorTypeOf(stream, major));
}
Status MfVideoReader::SetOutputSubtype(uint32_t stream, VideoSubtype subtype) {
  return FromHresult(SetSubtype(stream, subtype));
}
Status MfVideoReader::GetCurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator,
                                       uint32_t& rateDenominator) {
  return FromHresult(CurrentFormat(width, height, rateNumerator, rateDenominator));
}
Status MfVideoReader::GetDuration(int64_t& duration) { return FromHresult(Duration(duration)); }
Status MfVideoReader::ReadSample(SampleRead& read) { return FromHresult(Read(read)); }
Status MfVideoReader::SetCurrentPosition(int64_t time) { return FromHresult(Seek(time)); }

HRESULT MfVideoReader::OpenReader(const std::u16string& path) {
  // A long path goes in the prefixed form, like every other file call; the
  // source resolver's file handler opens it as it is.
  const HRESULT hr = MFCreateSourceReaderFromURL(Win32Path(path).c_str(), nullptr, reader_.out());
  if (FAILED(hr)) return hr;
  // A file without video cannot be configured or read.
  ComPtr<IMFMediaType> type;
  const HRESULT native = reader_->GetNativeMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, type.out());
  if (FAILED(native)) return native;
  // The degrees a player turns the stored frames clockwise (a phone's
  // portrait clip is stored on its side).
  UINT32 rotation = 0;
  if (SUCCEEDED(type->GetUINT32(kVideoRotation, &rotation)))
    orientation_ = Orientation::FromClockwiseDegrees(static_cast<int>(rotation));
  clock_ = FrameClock(NominalInterval(*type.get()));
  if (FAILED(Duration(presentation_))) presentation_ = 0;
  return native;
}

HRESULT MfVideoReader::SelectStream(uint32_t stream, bool selected) {
  return reader_->SetStreamSelection(stream, selected ? TRUE : FALSE);
}

HRESULT MfVideoReader::MajorTypeOf(uint32_t stream, MajorType& major) {
  ComPtr<IMFMediaType> type;
  HRESULT hr = reader_->GetNativeMediaType(stream, 0, type.out());
  if (FAILED(hr)) return hr;
  GUID guid = GUID_NULL;
  hr = type->GetGUID(MF_MT_MAJOR_TYPE, &guid);
  if (FAILED(hr)) return hr;
  major = guid == MFMediaType_Video   ? MajorType::Video
          : guid == MFMediaType_Audio ? MajorType::Audio
                                      : MajorType::Other;
  return S_OK;
}

HRESULT MfVideoReader::SetSubtype(uint32_t stream, VideoSubtype subtype) {
  const GUID& guid = SubtypeGuid(subtype);
  if (guid == GUID_NULL) return E_INVALIDARG;
  ComPtr<IMFMediaType> type;
  HRESULT hr = MFCreateMediaType(type.out());
  if (FAILED(hr)) return hr;
  hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, guid);
  if (SUCCEEDED(hr)) hr = reader_->SetCurrentMediaType(stream, nullptr, type.get());
  if (SUCCEEDED(hr)) subtype_ = subtype;
  return hr;
}

HRESULT MfVideoReader::CurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator,
                                     uint32_t& rateDenominator) {
  ComPtr<IMFMediaType> type;
  HRESULT hr = reader_->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, type.out());
  if (FAILED(hr)) return hr;
  UINT32 w = 0, h = 0;
  hr = MFGetAttributeSize(type.get(), MF_MT_FRAME_SIZE, &w, &h);
  if (FAILED(hr)) return hr;
  UINT32 numerator = 0, denominator = 1;
  if (FAILED(MFGetAttributeRatio(type.get(), MF_MT_FRAME_RATE, &numerator, &denominator))) {
    numerator = 0;
    denominator = 1;
  }
  width = w;
  height = h;
  rateNumerator = numerator;
  rateDenominator = denominator;
  return S_OK;
}

HRESULT MfVideoReader::Duration(int64_t& duration) {
  PROPVARIANT value;
  PropVariantInit(&value);
  HRESULT hr = reader_->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &value);
  if (SUCCEEDED(hr)) {
    LONGLONG v = 0;
    hr = PropVariantToInt64(value, &v);
    if (SUCCEEDED(hr)) duration = v;
  }
  PropVariantClear(&value);
  return hr;
}

void MfVideoReader::ReleaseFrame() {
  if (locked_) {
    if (buffer2d_) {
      buffer2d_->Unlock2D();
    } else if (buffer_) {
      buffer_->Unlock();
    }
  }
  locked_ = false;
  buffer2d_.reset();
  buffer_.reset();
}

HRESULT MfVideoReader::LockFrame(IMFSample& sample, FrameBuffer& frame) {
  HRESULT hr = sample.ConvertToContiguousBuffer(buffer_.out());
  if (FAILED(hr)) return hr;
  DWORD current = 0;
  buffer_->GetCurrentLength(&current);
  uint32_t width = 0, height = 0, numerator = 0, denominator = 0;
  (void)CurrentFormat(width, height, numerator, denominator);

  if (SUCCEEDED(buffer_.As(buffer2d_))) {
    BYTE* scan0 = nullptr;
    LONG pitch = 0;
    hr = buffer2d_->Lock2D(&scan0, &pitch);
    if (FAILED(hr)) return hr;
    locked_ = true;
    frame.hasPitch = true;
    if (pitch >= 0) {
      frame.data = scan0;
      frame.pitch = pitch;
      frame.length = current;
    } else {
      // Bottom-up rows: scan0 is the top row, later rows lie below it in
      // memory. Only packed single-plane formats are stored this way.
      const uint64_t rowBytes = static_cast<uint64_t>(-static_cast<int64_t>(pitch));
      const uint64_t total = rowBytes * height;
      if (total > current || !SizeIsAllowed(width, height)) return MF_E_INVALIDMEDIATYPE;
      flipped_.resize(static_cast<size_t>(total));
      for (uint32_t y = 0; y < height; ++y)
        std::memcpy(flipped_.data() + y * rowBytes, scan0 + static_cast<ptrdiff_t>(y) * pitch, rowBytes);
      frame.data = flipped_.data();
      frame.pitch = static_cast<int32_t>(rowBytes);
      frame.length = flipped_.size();
    }
  } else {
    BYTE* data = nullptr;
    DWORD length = 0;
    hr = buffer_->Lock(&data, nullptr, &length);
    if (FAILED(hr)) return hr;
    locked_ = true;
    frame.hasPitch = false;
    frame.data = data;
    frame.pitch = 0;
    frame.length = length;
  }

  // RGB32's fourth byte is unspecified in Media Foundation; frames are
  // handed over opaque, as everywhere else.
  if (subtype_ == VideoSubtype::RGB32 && frame.data) {
    const uint64_t pitch = frame.hasPitch ? static_cast<uint64_t>(frame.pitch) : height ? frame.length / height : 0;
    if (pitch >= uint64_t{width} * 4 && FrameBytes(subtype_, pitch, height) <= frame.length) {
      auto* bytes = const_cast<uint8_t*>(frame.data);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) bytes[y * pitch + x * 4 + 3] = 0xFF;
    }
  }
  return S_OK;
}

HRESULT MfVideoReader::Seek(int64_t time) {
  // The source reader goes to the key frame before the time; the samples up
  // to it come first, for the caller to pass over.
  ReleaseFrame();
  PROPVARIANT position;
  PropVariantInit(&position);
  position.vt = VT_I8;
  position.hVal.QuadPart = time;
  const HRESULT hr = reader_->SetCurrentPosition(GUID_NULL, position);
  PropVariantClear(&position);
  // A refused position leaves reading where it was, the read taken early
  // included.
  if (SUCCEEDED(hr)) {
    ahead_.reset();
    clock_.ResumeAt(time);
  }
  return hr;
}

MfVideoReader::Pulled MfVideoReader::Pull() {
  Pulled pulled;
  pulled.hr = reader_->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, &pulled.streamIndex, &pulled.flags,
                                  &pulled.time, pulled.sample.out());
  return pulled;
}

HRESULT MfVideoReader::Read(SampleRead& read) {
  ReleaseFrame();
  Pulled current = ahead_ ? std::move(*ahead_) : Pull();
  ahead_.reset();
  if (FAILED(current.hr)) return current.hr;
  read.streamIndex = current.streamIndex;
  read.flags = current.flags;
  read.time = current.time;
  read.hasSample = static_cast<bool>(current.sample);
  if (!current.sample) return S_OK;

  // Locked before the next read, which may change the current media type
  // this frame's layout is read from.
  const HRESULT locked = LockFrame(*current.sample.get(), read.buffer);
  read.bufferStatus = FromHresult(locked);
  if (FAILED(locked)) {
    ReleaseFrame();
    read.buffer = FrameBuffer{};
  }
  // After a change of the native type nothing more is decoded until the
  // caller has agreed a subtype again, so this frame's end stays unknown.
  FrameStamp next;
  const FrameStamp* following = &next;
  if (!(current.flags & kFlagNativeTypeChanged)) {
    ahead_ = Pull();
    if (ahead_->sample) {
      next = StampOf(*ahead_->sample.get(), presentation_);
    } else if (SUCCEEDED(ahead_->hr) && (ahead_->flags & kFlagEndOfStream)) {
      following = nullptr;
    }
  }
  clock_.Place(StampOf(*current.sample.get(), presentation_), following, read);
  return S_OK;
}

}  // namespace

Status CreateVideoReader(const std::u16string& path, std::unique_ptr<VideoReader>& reader) {
  auto created = std::make_unique<MfVideoReader>();
  reader.reset();
  GIFAPI_RETURN_IF_ERROR(created->Open(path));
  reader = std::move(created);
  return Status::Ok();
}

}  // namespace gifapi::platform
