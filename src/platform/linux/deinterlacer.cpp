/*
 * Runs decoded frames through a libavfilter graph of buffer, bwdif and buffersink, built for one
 * frame size and pixel format at a time. Push feeds the graph, or parks the frame in held_ when no
 * graph could be built, and Pull takes the results out. A frame of a new shape stays in waiting_
 * while the old graph drains; Pull then starts the next graph with it. Callers must pull until
 * false before each further Push, as held_ and waiting_ have room for one frame each.
 */
#include "platform/linux/deinterlacer.h"

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace gifapi::platform {

void Deinterlacer::GraphFree::operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }

Deinterlacer::Deinterlacer(AVRational timeBase, bool flaggedOnly, bool topFirst)
    : timeBase_(timeBase), flaggedOnly_(flaggedOnly), topFirst_(topFirst) {
  held_.reset(av_frame_alloc());
  waiting_.reset(av_frame_alloc());
}

Deinterlacer::~Deinterlacer() = default;

// Builds the graph for this frame's shape and feeds it the frame. shape_ and started_ are set even
// when building fails, so later frames of that shape pass through without another attempt.
void Deinterlacer::Start(AVFrame& frame) {
  graph_.reset();
  source_ = sink_ = nullptr;
  closing_ = false;
  started_ = true;
  shape_ = {frame.width, frame.height, frame.format};
  std::unique_ptr<AVFilterGraph, GraphFree> graph(avfilter_graph_alloc());
  if (graph) {
    graph->nb_threads = 1;
    // No conversion is put in for a format bwdif does not take: such frames
    // pass through unchanged rather than with other colours.
    avfilter_graph_set_auto_convert(graph.get(), AVFILTER_AUTO_CONVERT_NONE);
    // An unset ratio such as 0/1 becomes 1/1.
    const AVRational aspect = frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0
                                  ? frame.sample_aspect_ratio
                                  : AVRational{1, 1};
    const std::string sourceArgs = "video_size=" + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                                   ":pix_fmt=" + std::to_string(frame.format) +
                                   ":time_base=" + std::to_string(timeBase_.num) + "/" + std::to_string(timeBase_.den) +
                                   ":pixel_aspect=" + std::to_string(aspect.num) + "/" + std::to_string(aspect.den);
    const char* parity = flaggedOnly_ ? "auto" : (topFirst_ ? "tff" : "bff");
    // With flaggedOnly_ this reads "mode=send_frame:parity=auto:deint=interlaced"; otherwise, top
    // field first, "mode=send_frame:parity=tff:deint=all".
    const std::string filterArgs =
        std::string("mode=send_frame:parity=") + parity + ":deint=" + (flaggedOnly_ ? "interlaced" : "all");
    AVFilterContext* source = nullptr;
    AVFilterContext* filter = nullptr;
    AVFilterContext* sink = nullptr;
    const AVPixelFormat formats[] = {static_cast<AVPixelFormat>(frame.format), AV_PIX_FMT_NONE};
    // The chain stops at the first failure, so no later step sees a null context. The graph owns
    // all three contexts: source_ and sink_ only borrow them and must be cleared whenever graph_
    // goes.
    const bool built = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", sourceArgs.c_str(),
                                                    nullptr, graph.get()) >= 0 &&
                       avfilter_graph_create_filter(&filter, avfilter_get_by_name("bwdif"), "deinterlace",
                                                    filterArgs.c_str(), nullptr, graph.get()) >= 0 &&
                       avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                                    graph.get()) >= 0 &&
                       av_opt_set_int_list(sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) >= 0 &&
                       avfilter_link(source, 0, filter, 0) >= 0 && avfilter_link(filter, 0, sink, 0) >= 0 &&
                       avfilter_graph_config(graph.get(), nullptr) >= 0;
    if (built) {
      graph_ = std::move(graph);
      source_ = source;
      sink_ = sink;
    }
  }
  Feed(frame);
}

void Deinterlacer::Feed(AVFrame& frame) {
  if (!graph_) {
    av_frame_move_ref(held_.get(), &frame);
    return;
  }
  // bwdif passes each frame's properties on; its time is the one the
  // reader goes by.
  frame.pts = frame.best_effort_timestamp;
  // On success the source takes over the frame's references and leaves it empty; on failure the
  // frame is dropped, so Push still hands back an empty one.
  if (av_buffersrc_add_frame_flags(source_, &frame, 0) < 0) av_frame_unref(&frame);
}

void Deinterlacer::Close() {
  // A null frame marks the end of input; closing_ keeps it from being sent twice to one graph.
  if (graph_ && !closing_) {
    // Should the end not be taken, Pull ends the graph at its next read.
    [[maybe_unused]] const int ended = av_buffersrc_add_frame_flags(source_, nullptr, 0);
    closing_ = true;
  }
}

void Deinterlacer::Push(AVFrame& frame) {
  if (started_ && Shape{frame.width, frame.height, frame.format} == shape_) {
    Feed(frame);
    return;
  }
  // A new shape: the graph made for the old one gives out what it holds
  // first.
  if (graph_) {
    // shape_ keeps the old shape until Pull has emptied this graph and calls Start.
    Close();
    av_frame_move_ref(waiting_.get(), &frame);
    return;
  }
  Start(frame);
}

void Deinterlacer::Finish() {
  finished_ = true;
  Close();
}

bool Deinterlacer::Pull(AVFrame& frame) {
  for (;;) {
    if (graph_) {
      const int got = av_buffersink_get_frame(sink_, &frame);
      if (got >= 0) return true;
      // EAGAIN before Close means the filter wants more input, so the graph stays. After Close,
      // any error ends it.
      if (!closing_ && got == AVERROR(EAGAIN)) return false;
      // The graph has given out everything (or failed).
      graph_.reset();
      source_ = sink_ = nullptr;
      // buf[0] is null in an empty frame, so it tells whether one is waiting.
      if (waiting_->buf[0]) {
        Start(*waiting_);
        continue;
      }
      return false;
    }
    if (held_->buf[0]) {
      av_frame_move_ref(&frame, held_.get());
      return true;
    }
    return false;
  }
}

// While a graph runs, Finish alone does not make this true: Pull must first read the graph's end
// and drop it.
bool Deinterlacer::Drained() const { return finished_ && !graph_ && !held_->buf[0] && !waiting_->buf[0]; }

// Clearing started_ makes the next Push build a new graph even for the same shape, since one told
// its input ended takes no more frames.
void Deinterlacer::Reset() {
  graph_.reset();
  source_ = sink_ = nullptr;
  started_ = closing_ = finished_ = false;
  av_frame_unref(held_.get());
  av_frame_unref(waiting_.get());
}

bool FlaggedInterlaced(const AVFrame& frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
  return (frame.flags & AV_FRAME_FLAG_INTERLACED) != 0;
#else
  return frame.interlaced_frame != 0;
#endif
}

bool FieldOrderInterlaced(const AVCodecParameters& codec, bool& topFirst) {
  switch (codec.field_order) {
    case AV_FIELD_TT:
    case AV_FIELD_BT:  // bottom coded first, top shown first
      topFirst = true;
      return true;
    case AV_FIELD_BB:
    case AV_FIELD_TB:
      topFirst = false;
      return true;
    // Progressive or unknown order: topFirst is left as the caller set it.
    default:
      return false;
  }
}

}  // namespace gifapi::platform
