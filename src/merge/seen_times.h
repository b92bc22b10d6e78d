// The set of timestamp keys a merge has taken so far, for dropping a row the
// moment it is read when its timestamp is already there.
#pragma once

#include <cstdint>
#include <memory>

namespace talvorin {

// A set of keys (CandleTime::key) built for keys that arrive nearly in order,
// as those of candle files do. Keys are grouped in words of 64 neighbours; a
// hash table maps each group to its bit mask, and the group used last is
// remembered, so consecutive minutes cost one bit test each. Memory follows
// the number of groups in use: a bit per key for dense 1-minute data, one
// 16-byte slot (at most half full) per row when rows are far apart.
class SeenTimes {
 public:
  SeenTimes() = default;
  SeenTimes(const SeenTimes&) = delete;
  auto operator=(const SeenTimes&) -> SeenTimes& = delete;

  // Adds `key`; true when it was not in the set before. Throws std::bad_alloc
  // when the table cannot grow.
  auto insert(std::uint64_t key) -> bool {
    const std::uint64_t group = key >> 6;
    if (group != last_group_) find(group);
    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
    if ((*last_bits_ & bit) != 0) return false;
    *last_bits_ |= bit;
    return true;
  }

 private:
  struct Slot {
    std::uint64_t tag;  // group + 1; 0 marks an empty slot
    std::uint64_t bits;
  };

  void find(std::uint64_t group);
  void grow();

  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;  // a power of two, or 0
  std::size_t used_ = 0;
  std::uint64_t last_group_ = ~std::uint64_t{0};
  std::uint64_t* last_bits_ = nullptr;
};

}  // namespace talvorin
