/*
 * Opens a clip, agrees on an output subtype and drains the stream into memory for the reader
 * tests. ReadAll calls Negotiate again when the native type changes, and checks what every sample
 * must satisfy as it goes.
 */
#include "platform/reader_reads.h"

#include <gtest/gtest.h>

#include "common/test_paths.h"

namespace gifapi::platform {

std::unique_ptr<VideoReader> Open(const std::filesystem::path& path) {
  std::unique_ptr<VideoReader> reader;
  if (path.empty() || !CreateVideoReader(test::U16(path), reader).ok()) return nullptr;
  return reader;
}

VideoSubtype Negotiate(VideoReader& reader) {
  for (VideoSubtype s : {VideoSubtype::RGB32, VideoSubtype::YUY2, VideoSubtype::IYUV, VideoSubtype::YV12})
    if (reader.SetOutputSubtype(kFirstVideoStream, s).ok()) return s;
  return VideoSubtype::None;
}

ReadResult ReadAll(VideoReader& reader, int maxReads) {
  ReadResult r;
  // The cap ends the loop even if the reader never reports the end, and ended then stays false.
  while (r.reads < maxReads) {
    SampleRead read;
    r.status = reader.ReadSample(read);
    ++r.reads;
    if (!r.status.ok()) break;
    if (read.flags & kFlagNativeTypeChanged) {
      ++r.typeChanges;
      // A change arrives without a frame, and a subtype is agreed before the next read.
      EXPECT_FALSE(read.hasSample);
      if (Negotiate(reader) == VideoSubtype::None) break;
    }
    if (read.hasSample) {
      EXPECT_TRUE(read.bufferStatus.ok());
      EXPECT_TRUE(read.durationStatus.ok());
      const auto* d = read.buffer.data;
      // The bytes are copied, so a sample doesn't depend on the reader's buffer after this read.
      r.samples.push_back(
          {read.time, read.duration, std::vector<uint8_t>(d, d + read.buffer.length), read.buffer.pitch});
    }
    if (read.flags & kFlagEndOfStream) {
      EXPECT_FALSE(read.hasSample);
      r.ended = true;
      break;
    }
  }
  return r;
}

}  // namespace gifapi::platform
