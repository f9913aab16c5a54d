/*
 * Queues each frame under every table part it has entries for, and lets at most two tasks drain
 * the queues. One mutex guards the bookkeeping, while the additions themselves run outside it. A
 * frame counts against the byte budget until its last part is summed, which is what Add waits on.
 */
#include "quant/color_weight_table_adder.h"

#include <utility>

namespace gifapi {

ColorWeightTableAdder::ColorWeightTableAdder(ColorWeightTable& table, ThreadPool* pool, size_t budgetBytes)
    : table_(table), budgetBytes_(budgetBytes), group_(pool && pool->Threads() > 1 ? pool : nullptr) {}

ColorWeightTableAdder::~ColorWeightTableAdder() = default;

void ColorWeightTableAdder::Add(std::shared_ptr<const PartedWeights> weights) {
  auto frame = std::make_shared<Frame>();
  frame->bytes = static_cast<size_t>(weights->starts.back()) * sizeof(PartedWeights::Entry);
  bool start = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // With nothing in flight a frame of any size is admitted; otherwise one larger than the budget
    // would wait forever.
    summed_.wait(lock, [&] { return bytesInFlight_ == 0 || bytesInFlight_ + frame->bytes <= budgetBytes_; });
    for (size_t p = 0; p < PartedWeights::kParts; ++p) {
      if (weights->starts[p] == weights->starts[p + 1]) continue;
      ++frame->partsLeft;
      waiting_[p].push_back(frame);
    }
    frame->weights = std::move(weights);
    if (frame->partsLeft == 0) return;
    bytesInFlight_ += frame->bytes;
    if (tasks_ < kMaxTasks) {
      ++tasks_;
      start = true;
    }
  }
  // Without a pool the parts are summed here, now.
  if (start) group_.Run([this] { SumParts(); });
}

void ColorWeightTableAdder::SumParts() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    size_t part = PartedWeights::kParts;
    for (size_t k = 0; k < PartedWeights::kParts; ++k) {
      const size_t p = (nextPart_ + k) % PartedWeights::kParts;
      if (!waiting_[p].empty() && !summing_[p]) {
        part = p;
        break;
      }
    }
    if (part == PartedWeights::kParts) {
      // The count drops under the lock that found no work, so a later Add sees it and starts a
      // task.
      --tasks_;
      return;
    }
    nextPart_ = (part + 1) % PartedWeights::kParts;
    summing_[part] = true;
    // The frame stays at the front while unlocked, and summing_ keeps the other task off this
    // part, preserving frame order.
    const std::shared_ptr<Frame> frame = waiting_[part].front();
    lock.unlock();
    AddWeightPart(table_, *frame->weights, part);
    lock.lock();
    summing_[part] = false;
    waiting_[part].pop_front();
    if (--frame->partsLeft == 0) {
      frame->weights.reset();
      bytesInFlight_ -= frame->bytes;
      summed_.notify_all();
    }
  }
}

void ColorWeightTableAdder::Finish() { group_.Wait(); }

}  // namespace gifapi
