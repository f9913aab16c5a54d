#include "quant/color_weight_table_adder.h"

#include <utility>
#include <vector>

namespace gifapi {

ColorWeightTableAdder::ColorWeightTableAdder(ColorWeightTable& table, ThreadPool* pool, size_t budgetBytes)
    : table_(table), budgetBytes_(budgetBytes), group_(pool && pool->Threads() > 1 ? pool : nullptr) {}

ColorWeightTableAdder::~ColorWeightTableAdder() = default;

void ColorWeightTableAdder::Add(std::shared_ptr<const PartedWeights> weights) {
  auto frame = std::make_shared<Frame>();
  frame->bytes = static_cast<size_t>(weights->starts.back()) * sizeof(PartedWeights::Entry);
  std::vector<size_t> start;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    summed_.wait(lock, [&] { return bytesInFlight_ == 0 || bytesInFlight_ + frame->bytes <= budgetBytes_; });
    for (size_t p = 0; p < PartedWeights::kParts; ++p) {
      if (weights->starts[p] == weights->starts[p + 1]) continue;
      ++frame->partsLeft;
      waiting_[p].push_back(frame);
      if (!summing_[p]) {
        summing_[p] = true;
        start.push_back(p);
      }
    }
    frame->weights = std::move(weights);
    if (frame->partsLeft > 0) bytesInFlight_ += frame->bytes;
  }
  // Without a pool each part is summed here, now.
  for (const size_t p : start) group_.Run([this, p] { SumPart(p); });
}

void ColorWeightTableAdder::SumPart(size_t part) {
  for (;;) {
    std::shared_ptr<Frame> frame;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (waiting_[part].empty()) {
        summing_[part] = false;
        return;
      }
      frame = waiting_[part].front();
    }
    AddWeightPart(table_, *frame->weights, part);
    std::lock_guard<std::mutex> lock(mutex_);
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
