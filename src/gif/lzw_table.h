#pragma once
// The string table of a GIF LZW encoder and the packing of its codes.

#include <cstdint>
#include <memory>
#include <vector>

namespace gifapi {

inline constexpr int kLzwMaxCodes = 4096;
inline constexpr int kLzwMaxWidth = 12;
inline constexpr int kLzwNoCode = -1;

// Strings as (prefix code, last value); children found through a hash of
// (prefix, value), small enough to stay in the nearest cache, and also
// listed per code, for encoders that look at every way a string can go on.
class LzwTable {
 public:
  explicit LzwTable(int minCodeSize);

  int ClearCode() const { return clearCode_; }
  int EndCode() const { return clearCode_ + 1; }
  int Width() const { return width_; }
  // Code 4095 is never given out: decoders differ on a table whose last
  // entry is taken, and giflib's own streams never take it either.
  bool Full() const { return next_ >= kLzwMaxCodes - 1; }

  int Child(int code, uint8_t value) const {
    const uint32_t key = Key(code, value);
    for (uint32_t slot = Home(key);; slot = (slot + 1) & kSlotMask) {
      const uint32_t entry = slots_[slot];
      if (entry == 0) return kLzwNoCode;
      if (entry >> kCodeBits == key) return static_cast<int>(entry & kCodeMask);
    }
  }
  int FirstChild(int code) const { return firstChild_[static_cast<size_t>(code)]; }
  int NextSibling(int code) const { return nextSibling_[static_cast<size_t>(code)]; }
  uint8_t LastValue(int code) const { return last_[static_cast<size_t>(code)]; }

  // Adds prefix + value (the table must not be full) and widens the codes
  // as a decoder, one string behind, will.
  void Add(int prefix, uint8_t value);
  // Back to the single values alone, at the first width.
  void Reset();

 private:
  // A slot holds (prefix, value) above the string's code, 0 when empty (no
  // string's code is 0). At most half of the slots are taken.
  static constexpr int kCodeBits = 12;
  static constexpr uint32_t kCodeMask = (1u << kCodeBits) - 1;
  static constexpr uint32_t kSlotMask = 2 * kLzwMaxCodes - 1;
  static uint32_t Key(int code, uint8_t value) { return static_cast<uint32_t>(code) << 8 | value; }
  static uint32_t Home(uint32_t key) { return (key * 2654435761u) >> 19 & kSlotMask; }

  int minCodeSize_;
  int clearCode_;
  int next_ = 0;
  int width_ = 0;
  std::unique_ptr<uint32_t[]> slots_;
  std::vector<uint16_t> slotOf_;  // per code
  std::vector<int16_t> firstChild_;
  std::vector<int16_t> nextSibling_;
  std::vector<uint8_t> last_;
};

// Packs codes least significant bit first, as GIF image data wants them.
class LzwBitWriter {
 public:
  void Put(int code, int width);
  size_t BitCount() const { return bytes_.size() * 8 + static_cast<size_t>(pending_); }
  // The bytes with the last one padded with zero bits.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> bytes_;
  uint32_t accumulator_ = 0;
  int pending_ = 0;
};

}  // namespace gifapi
