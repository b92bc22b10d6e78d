// See gaps.h.
#include "report/gaps.h"

namespace talvorin::report {

// Finds the usual step of a time series and the stretches where bars are missing. add tallies the
// differences between neighbours and keeps pairs that may be breaks; step and breaks then judge
// those pairs by the final tallies, and find_gaps turns the breaks into counted gaps, asking
// MarketHours which missing bars fall in open time.
void SeriesTrack::add(Minutes time) {
  if (count_ == 0) {
    first_ = last_ = time;
    count_ = 1;
    return;
  }
  const Minutes difference = time - last_;
  if (difference <= 0) return;
  ++count_;
  // Series move in one step most of the time: its tally is at hand.
  if (difference == last_difference_) {
    // The pointer stays valid while the map grows, as unordered_map does not move its elements on
    // a rehash.
    ++*last_tally_;
  } else if (auto found = tallies_.find(difference); found != tallies_.end()) {
    last_difference_ = difference;
    last_tally_ = &found->second;
    ++found->second;
  } else if (tallies_.size() < kMaxDistinct) {
    last_difference_ = difference;
    last_tally_ = &tallies_.emplace(difference, 1).first->second;
  }
  // Every early pair may turn out to be a break; later only those wider than
  // the smallest difference, as the step is at least that.
  if (count_ <= kEarlyPairs || difference > smallest_) candidates_.push_back({last_, time});
  if (smallest_ == 0 || difference < smallest_) smallest_ = difference;
  last_ = time;
}

auto SeriesTrack::step() const -> Minutes {
  Minutes best = 0;
  std::uint64_t best_count = 0;
  for (const auto& [difference, tally] : tallies_) {
    // Map order is unspecified, so the tie rule is what makes the result repeatable.
    if (tally > best_count || (tally == best_count && difference < best)) {
      best = difference;
      best_count = tally;
    }
  }
  return best;
}

auto SeriesTrack::breaks() const -> std::vector<SeriesBreak> {
  std::vector<SeriesBreak> result;
  const Minutes s = step();
  if (s == 0) return result;
  for (const SeriesBreak& pair : candidates_) {
    if (pair.after - pair.before > s) result.push_back(pair);
  }
  return result;
}

auto find_gaps(const std::vector<SeriesBreak>& breaks, Minutes step, const MarketCalendar& calendar)
    -> std::vector<Gap> {
  std::vector<Gap> gaps;
  if (step <= 0) return gaps;
  gaps.reserve(breaks.size());
  MarketHours hours(calendar);
  for (const SeriesBreak& pair : breaks) {
    const Minutes start = pair.before + step;
    // With step 15, a break from 100 to 160 misses (60 - 1) / 15 = 3 bars: 115, 130 and 145. The
    // -1 keeps the bar present at 160 from being counted.
    const auto missing = std::uint64_t((pair.after - pair.before - 1) / step);
    const Minutes last_missing = pair.before + Minutes(missing) * step;
    const std::uint64_t open = hours.open_bars(start, last_missing, step);
    gaps.push_back({start,
                    pair.after,
                    missing,
                    open > 0 ? GapKind::trading : GapKind::closed,
                    open,
                    missing - open,
                    0,
                    {}});
  }
  return gaps;
}

}  // namespace talvorin::report
