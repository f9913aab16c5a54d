#pragma once
// GIF LZW code streams: a frame's image data as the bytes that follow its
// minimum code size, before they are cut into sub-blocks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/lzw_table.h"

namespace gifapi {

// When the table fills up: start a new one at once, or go on with the full
// table to the end of the frame.
enum class LzwTableRule { kResetWhenFull, kKeepFullTable };

// The code stream of exactly these values (each below 2^minCodeSize).
std::vector<uint8_t> EncodeLzw(const uint8_t* values, size_t count, int minCodeSize, LzwTableRule rule);
// The shorter of the two.
std::vector<uint8_t> EncodeLzwShortest(const uint8_t* values, size_t count, int minCodeSize);

// Each pixel is `own`, or `other` where both display the same (other == own
// where there is no choice).
struct PixelChoice {
  uint8_t own = 0;
  uint8_t other = 0;
};

// The shortest code stream this encoder finds for the choices, under either
// table rule; `chosen` (count values) receives the value each pixel got.
std::vector<uint8_t> EncodeLzwChoosing(const PixelChoice* pixels, size_t count, int minCodeSize,
                                       std::vector<uint8_t>& chosen);
// The same under one rule, with a table of the code size wanted (reset
// first, so one table serves any number of streams).
std::vector<uint8_t> EncodeLzwChoosing(const PixelChoice* pixels, size_t count, LzwTableRule rule, LzwTable& table,
                                       std::vector<uint8_t>& chosen);
// EncodeLzw with such a table.
std::vector<uint8_t> EncodeLzw(const uint8_t* values, size_t count, LzwTableRule rule, LzwTable& table);

// The encoding loop shared by every encoder: greedy strings, each new string
// entered as the one before plus its first value. The picker decides (and
// remembers) the value of each pixel:
//   int Root(const LzwTable&, size_t pos)             a string's first value
//   int Extend(const LzwTable&, int code, size_t pos) the code of `code` grown by
//                                                     pixel pos, or kLzwNoCode
template <typename Picker>
std::vector<uint8_t> EncodeLzwWith(Picker& picker, size_t count, LzwTableRule rule, LzwTable& table) {
  LzwBitWriter out;
  table.Reset();
  out.Put(table.ClearCode(), table.Width());
  if (count > 0) {
    size_t pos = 0;
    int code = picker.Root(table, pos++);
    for (;;) {
      while (pos < count) {
        const int next = picker.Extend(table, code, pos);
        if (next == kLzwNoCode) break;
        code = next;
        ++pos;
      }
      out.Put(code, table.Width());
      if (pos == count) break;
      // A new table starts with a lone string, as after the first clear.
      const bool reset = table.Full() && rule == LzwTableRule::kResetWhenFull;
      if (reset) {
        out.Put(table.ClearCode(), table.Width());
        table.Reset();
      }
      // The picker looks ahead in the table as it is now.
      const int first = picker.Root(table, pos++);
      if (!reset && !table.Full()) table.Add(code, static_cast<uint8_t>(first));
      code = first;
    }
  }
  out.Put(table.EndCode(), table.Width());
  return out.Finish();
}

}  // namespace gifapi
