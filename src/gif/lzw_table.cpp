#include "gif/lzw_table.h"

#include <utility>

namespace gifapi {

LzwTable::LzwTable(int minCodeSize)
    : minCodeSize_(minCodeSize),
      clearCode_(1 << minCodeSize),
      child_(std::make_unique<uint16_t[]>(static_cast<size_t>(kLzwMaxCodes) * 256)),
      firstChild_(kLzwMaxCodes, kLzwNoCode),
      nextSibling_(kLzwMaxCodes, kLzwNoCode),
      prefix_(kLzwMaxCodes, kLzwNoCode),
      last_(kLzwMaxCodes, 0) {
  for (int v = 0; v < clearCode_; ++v) last_[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
  next_ = clearCode_ + 2;
  width_ = minCodeSize_ + 1;
}

void LzwTable::Add(int prefix, uint8_t value) {
  const int code = next_++;
  child_[Slot(prefix, value)] = static_cast<uint16_t>(code + 1);
  prefix_[static_cast<size_t>(code)] = static_cast<int16_t>(prefix);
  last_[static_cast<size_t>(code)] = value;
  nextSibling_[static_cast<size_t>(code)] = firstChild_[static_cast<size_t>(prefix)];
  firstChild_[static_cast<size_t>(prefix)] = static_cast<int16_t>(code);
  if (next_ > (1 << width_) && width_ < kLzwMaxWidth) ++width_;
}

void LzwTable::Reset() {
  // Only the entries made since the last reset are undone.
  for (int code = clearCode_ + 2; code < next_; ++code) {
    child_[Slot(prefix_[static_cast<size_t>(code)], last_[static_cast<size_t>(code)])] = 0;
    nextSibling_[static_cast<size_t>(code)] = kLzwNoCode;
    firstChild_[static_cast<size_t>(code)] = kLzwNoCode;
  }
  for (int v = 0; v < clearCode_; ++v) firstChild_[static_cast<size_t>(v)] = kLzwNoCode;
  next_ = clearCode_ + 2;
  width_ = minCodeSize_ + 1;
}

void LzwBitWriter::Put(int code, int width) {
  accumulator_ |= static_cast<uint32_t>(code) << pending_;
  pending_ += width;
  while (pending_ >= 8) {
    bytes_.push_back(static_cast<uint8_t>(accumulator_ & 0xFF));
    accumulator_ >>= 8;
    pending_ -= 8;
  }
}

std::vector<uint8_t> LzwBitWriter::Finish() {
  if (pending_ > 0) bytes_.push_back(static_cast<uint8_t>(accumulator_ & 0xFF));
  accumulator_ = 0;
  pending_ = 0;
  return std::move(bytes_);
}

}  // namespace gifapi
