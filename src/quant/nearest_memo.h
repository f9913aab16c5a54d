#pragma once
// The remap's memory of the answers the nearest-colour search gave it. Flat
// areas, clamped channels and errors too small to move a colour ask for the
// very same colour again and again; the search answers alike for the same
// colour, so an answer remembered for the same bits is the search's own.

#include <cstdint>
#include <cstring>
#include <memory>

#include "quant/colormap.h"

namespace gifapi {

class NearestMemo {
 public:
  NearestMemo() : slots_(std::make_unique<Slot[]>(kSlots)) {}

  // find(px) (a pure function of px), or what it gave for these bits before.
  template <class Find>
  uint32_t Lookup(const FloatPixel& px, Find find) {
    uint32_t key[4];
    std::memcpy(key, &px, sizeof key);
    const uint32_t hash =
        (key[0] * 0x9E3779B1u) ^ (key[1] * 0x85EBCA77u) ^ (key[2] * 0xC2B2AE3Du) ^ (key[3] * 0x27D4EB2Fu);
    Slot& slot = slots_[hash >> (32 - kBits)];
    if (slot.index != kEmpty && slot.key[0] == key[0] && slot.key[1] == key[1] && slot.key[2] == key[2] &&
        slot.key[3] == key[3]) {
      return slot.index;
    }
    slot.index = find(px);
    std::memcpy(slot.key, key, sizeof key);
    return slot.index;
  }

 private:
  static constexpr int kBits = 11;
  static constexpr uint32_t kSlots = 1u << kBits;
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t key[4] = {};
    uint32_t index = kEmpty;
  };
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace gifapi
