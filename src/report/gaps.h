// Gaps in a series of candle timestamps: the series' own step (the most
// common difference between consecutive timestamps) and every stretch where
// bars are missing, told apart by a market calendar.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/market_calendar.h"
#include "report/minute_time.h"

namespace talvorin::report {

// Two consecutive timestamps further apart than the series' step.
struct SeriesBreak {
  Minutes before;  // the last timestamp before the break
  Minutes after;  // the first one after it
};

// Takes a series' timestamps in ascending order, one at a time, and keeps
// only what its step and its breaks need: a count per distinct difference and
// the pairs that may turn out to be breaks. The memory grows with the number
// of breaks, not of timestamps.
class SeriesTrack {
 public:
  // A repeat of the last timestamp is ignored.
  void add(Minutes time);

  [[nodiscard]] auto empty() const -> bool { return count_ == 0; }
  [[nodiscard]] auto first() const -> Minutes { return first_; }
  [[nodiscard]] auto last() const -> Minutes { return last_; }
  // The most common difference (the smaller one of equally common ones);
  // 0 with fewer than two timestamps.
  [[nodiscard]] auto step() const -> Minutes;
  // The consecutive pairs further apart than step(), in order.
  [[nodiscard]] auto breaks() const -> std::vector<SeriesBreak>;

 private:
  // Differences counted before only the larger ones are kept as candidates;
  // beyond this many distinct differences a series has no step worth naming.
  static constexpr std::size_t kEarlyPairs = 4096;
  static constexpr std::size_t kMaxDistinct = 4096;

  std::uint64_t count_ = 0;
  Minutes first_ = 0;
  Minutes last_ = 0;
  Minutes smallest_ = 0;  // smallest difference so far
  Minutes last_difference_ = -1;
  std::uint64_t* last_tally_ = nullptr;  // the tally of last_difference_
  std::unordered_map<Minutes, std::uint64_t> tallies_;
  std::vector<SeriesBreak> candidates_;
};

enum class GapKind { trading, closed };

struct Gap {
  Minutes start;  // the first missing bar
  Minutes end;  // the bar after the gap, the first one present again
  std::uint64_t missing;  // bars missing at the series' step
  GapKind kind;
  std::uint64_t open_bars = 0;  // of the missing bars, those starting in open time
  std::uint64_t closed_bars = 0;  // and in closed time
  // Records skipped between the last row before the gap and the first after,
  // in any input, and the reason of the earliest.
  std::uint64_t skipped = 0;
  std::string skip_reason;

  friend auto operator==(const Gap&, const Gap&) -> bool = default;
};

// The gaps of a series at `step`: a gap lies in trading time when any of its
// missing bars starts in the calendar's open time, otherwise it is closed.
// A step of whole days counts its days on `shown` (the output's clock) when
// given: there a day of 23 or 25 hours is a day like any other.
auto find_gaps(const std::vector<SeriesBreak>& breaks, Minutes step, const MarketCalendar& calendar,
               const TimeZone* shown = nullptr) -> std::vector<Gap>;

}  // namespace talvorin::report
