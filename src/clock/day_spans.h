// Ranges of minutes of one offset, remembered by the stretch of about three
// days that a minute falls in, for a clock whose rows jump about (an input
// not in time order): the zone's database is then asked about once per few
// days of the file, not once per row. A direct-mapped table of 1,024 slots
// (24 KiB, made when first needed) covers some eight years; stretches that
// far apart share a slot, the later one's range kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "clock/time_zone.h"

namespace talvorin {

// [from, until): minutes, of UTC or of a local clock, shown with `offset`.
struct OffsetRange {
  ZoneMinutes from = 0;
  ZoneMinutes until = 0;
  ZoneMinutes offset = 0;

  [[nodiscard]] auto holds(ZoneMinutes at) const -> bool { return at >= from && at < until; }
};

class DaySpans {
 public:
  // The range remembered for `at`'s stretch when it holds `at`; else null.
  [[nodiscard]] auto find(ZoneMinutes at) const -> const OffsetRange* {
    if (slots_.empty()) return nullptr;
    const OffsetRange& range = slots_[slot_of(at)];
    return range.holds(at) ? &range : nullptr;
  }
  // `range`, which holds `at`, for `at`'s stretch.
  void remember(ZoneMinutes at, const OffsetRange& range) {
    if (slots_.empty()) slots_.resize(kSlots);
    slots_[slot_of(at)] = range;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  static constexpr int kStretchBits = 12;  // 4,096 minutes, almost three days

  // The stretch's number modulo the slots, negative minutes (before 1970)
  // included: shifting the two's complement floors.
  static auto slot_of(ZoneMinutes at) -> std::size_t {
    return std::size_t(std::uint64_t(at) >> kStretchBits) & (kSlots - 1);
  }

  std::vector<OffsetRange> slots_;  // empty ranges until remembered
};

}  // namespace talvorin
