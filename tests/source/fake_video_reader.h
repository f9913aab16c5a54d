/*
 * Stands in for a real video reader so that tests decide what every call returns. A test fills the
 * public fields and the script, then the code under test calls the overrides, which answer from
 * those fields and note some of the calls in a shared log. ReadSample steps through the script by
 * the log's read counter, and RgbSample and RgbStream build script entries for it.
 */
#pragma once
// A scripted VideoReader: fixed format, subtypes it accepts, and one scripted
// result per read (end of stream once the script runs out).

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/video_reader.h"

namespace gifapi::test {

struct ScriptedRead {
  Status status;
  platform::SampleRead read;
  // When this is empty, ReadSample leaves the scripted buffer as it stands.
  std::vector<uint8_t> bytes;  // the sample's buffer, when it has one
};

struct FakeReaderLog {
  std::vector<platform::VideoSubtype> asked;          // every SetOutputSubtype
  std::vector<std::pair<uint32_t, bool>> selections;  // every SetStreamSelection
  int reads = 0;
};

class FakeVideoReader final : public platform::VideoReader {
 public:
  std::set<platform::VideoSubtype> accepted = {platform::VideoSubtype::RGB32};
  platform::MajorType major = platform::MajorType::Video;
  Status majorStatus;
  Status formatStatus;
  uint32_t width = 4, height = 2, rateNumerator = 30, rateDenominator = 1;
  Status durationStatus;
  int64_t duration = 30'000'000;
  std::vector<ScriptedRead> script;
  // Shared, so a test that keeps a copy of the pointer can still read the log after the reader is
  // gone.
  std::shared_ptr<FakeReaderLog> log = std::make_shared<FakeReaderLog>();

  Status SetStreamSelection(uint32_t stream, bool selected) override {
    log->selections.emplace_back(stream, selected);
    return Status::Ok();
  }
  Status GetNativeMajorType(uint32_t, platform::MajorType& m) override {
    m = major;
    return majorStatus;
  }
  Status SetOutputSubtype(uint32_t, platform::VideoSubtype subtype) override {
    log->asked.push_back(subtype);
    return accepted.count(subtype) ? Status::Ok() : Status(ErrorCode::kUnsupported, "refused");
  }
  Status GetCurrentFormat(uint32_t& w, uint32_t& h, uint32_t& n, uint32_t& d) override {
    // A failing format leaves the outputs untouched, whereas the major type and duration calls
    // fill theirs even with a failing status.
    if (!formatStatus.ok()) return formatStatus;
    w = width;
    h = height;
    n = rateNumerator;
    d = rateDenominator;
    return Status::Ok();
  }
  Status GetDuration(int64_t& d) override {
    d = duration;
    return durationStatus;
  }
  Status ReadSample(platform::SampleRead& read) override {
    // Counts reads past the end of the script too, so the log shows how often the stream was
    // polled.
    const size_t index = static_cast<size_t>(log->reads++);
    if (index >= script.size()) {
      read = {};
      read.flags = platform::kFlagEndOfStream;
      return Status::Ok();
    }
    ScriptedRead& step = script[index];
    read = step.read;
    if (read.hasSample && !step.bytes.empty()) {
      // Points into the script itself, not a copy: the data holds until that entry is changed or
      // the reader is destroyed.
      read.buffer.data = step.bytes.data();
      // A length set in the script is kept, so a test can claim a short buffer; zero stands for
      // all the bytes.
      if (read.buffer.length == 0) read.buffer.length = step.bytes.size();
    }
    return step.status;
  }
};

// An RGB32 sample of a width x height frame filled with `fill`.
inline ScriptedRead RgbSample(uint32_t width, uint32_t height, int64_t time, int64_t duration,
                              uint32_t fill = 0xFF808080u) {
  ScriptedRead s;
  s.read.hasSample = true;
  s.read.time = time;
  s.read.duration = duration;
  s.read.buffer.pitch = static_cast<int32_t>(width * 4);
  s.bytes.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < s.bytes.size(); i += 4) std::memcpy(&s.bytes[i], &fill, 4);
  return s;
}

// `count` samples of a constant-rate stream starting at `firstTime`.
inline std::vector<ScriptedRead> RgbStream(uint32_t width, uint32_t height, int count, int64_t firstTime,
                                           int64_t duration) {
  std::vector<ScriptedRead> reads;
  for (int i = 0; i < count; ++i) reads.push_back(RgbSample(width, height, firstTime + i * duration, duration));
  return reads;
}

}  // namespace gifapi::test
