/*
 * Grows and clears an LZW string table and packs codes into bytes. Add numbers new strings in
 * sequence and enters each in the hash and in its prefix's list of children, noting the slot used;
 * Reset walks that sequence again to undo it. The packer knows nothing of the table, so its caller
 * passes the width current for each code.
 */
#include "gif/lzw_table.h"

#include <utility>

namespace gifapi {

LzwTable::LzwTable(int minCodeSize)
    : minCodeSize_(minCodeSize),
      clearCode_(1 << minCodeSize),
      slots_(std::make_unique<uint32_t[]>(kSlotMask + 1)),
      slotOf_(kLzwMaxCodes, 0),
      firstChild_(kLzwMaxCodes, kLzwNoCode),
      nextSibling_(kLzwMaxCodes, kLzwNoCode),
      last_(kLzwMaxCodes, 0) {
  for (int v = 0; v < clearCode_; ++v) last_[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
  next_ = clearCode_ + 2;
  width_ = minCodeSize_ + 1;
}

void LzwTable::Add(int prefix, uint8_t value) {
  const int code = next_++;
  const uint32_t key = Key(prefix, value);
  uint32_t slot = Home(key);
  // A string entered again (an encoder may end a string short of its
  // longest match) is found under its newest code from now on.
  while (slots_[slot] != 0 && slots_[slot] >> kCodeBits != key) slot = (slot + 1) & kSlotMask;
  // The key takes up to 20 bits (12 of code, 8 of value), so with the 12-bit code the slot is
  // full.
  slots_[slot] = key << kCodeBits | static_cast<uint32_t>(code);
  slotOf_[static_cast<size_t>(code)] = static_cast<uint16_t>(slot);
  last_[static_cast<size_t>(code)] = value;
  nextSibling_[static_cast<size_t>(code)] = firstChild_[static_cast<size_t>(prefix)];
  firstChild_[static_cast<size_t>(prefix)] = static_cast<int16_t>(code);
  // With minCodeSize 2, adding code 7 leaves the width at 3 and adding code 8 makes it 4.
  if (next_ > (1 << width_) && width_ < kLzwMaxWidth) ++width_;
}

void LzwTable::Reset() {
  // Only the entries made since the last reset are undone.
  for (int code = clearCode_ + 2; code < next_; ++code) {
    slots_[slotOf_[static_cast<size_t>(code)]] = 0;
    nextSibling_[static_cast<size_t>(code)] = kLzwNoCode;
    firstChild_[static_cast<size_t>(code)] = kLzwNoCode;
  }
  // The loop above skips the single values, yet their child lists point at codes just removed.
  for (int v = 0; v < clearCode_; ++v) firstChild_[static_cast<size_t>(v)] = kLzwNoCode;
  next_ = clearCode_ + 2;
  width_ = minCodeSize_ + 1;
}

void LzwBitWriter::Put(int code, int width) {
  // Fewer than 8 bits are pending between calls, so a 12-bit code fits with room to spare.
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
