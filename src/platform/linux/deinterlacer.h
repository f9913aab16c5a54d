#pragma once
// Deinterlaces decoded frames with libavfilter's bwdif, one frame out for
// each frame in (so that every frame keeps its own time), in the frame's own
// pixel format. A format bwdif does not take passes through as it is.

#include <memory>

#include "platform/linux/ffmpeg_handles.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace gifapi::platform {

class Deinterlacer {
 public:
  // `flaggedOnly`: only frames the decoder flags as interlaced are
  // deinterlaced (the others are progressive); otherwise every frame is,
  // with the field order `topFirst`. The filter runs on the calling thread:
  // it costs a small part of what decoding the frame does.
  Deinterlacer(AVRational timeBase, bool flaggedOnly, bool topFirst);
  ~Deinterlacer();
  Deinterlacer(const Deinterlacer&) = delete;
  Deinterlacer& operator=(const Deinterlacer&) = delete;

  // Takes the decoded frame's contents; `frame` is left empty.
  void Push(AVFrame& frame);
  // No more frames come: those still held come out.
  void Finish();
  // The next frame in presentation order into `frame`; false when none is
  // ready (push more, or everything has come out).
  bool Pull(AVFrame& frame);
  // Finished, and every frame has come out.
  bool Drained() const;
  // Forgets every frame held (after a seek).
  void Reset();

 private:
  struct GraphFree {
    void operator()(AVFilterGraph* g) const;
  };
  struct Shape {
    int width = 0, height = 0, format = -1;
    bool operator==(const Shape&) const = default;
  };

  void Start(AVFrame& frame);
  void Feed(AVFrame& frame);
  void Close();

  AVRational timeBase_;
  bool flaggedOnly_;
  bool topFirst_;
  std::unique_ptr<AVFilterGraph, GraphFree> graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  Shape shape_;
  bool started_ = false;
  bool closing_ = false;   // the graph was told the input ended
  bool finished_ = false;  // no more frames come
  FramePtr held_;          // a frame passed through, not yet pulled
  FramePtr waiting_;       // a frame of a new shape, for the next graph
};

// Whether the decoder flags the frame as interlaced.
bool FlaggedInterlaced(const AVFrame& frame);
// Whether the codec's field order says the stream is interlaced; `topFirst`
// then tells the order the fields are shown in.
bool FieldOrderInterlaced(const AVCodecParameters& codec, bool& topFirst);

}  // namespace gifapi::platform
