// See gaps.h.
#include "report/gaps.h"

namespace talvorin::report {

namespace {

// The instant a local time of `clock` shows first; for a time the clock
// skips, the one it would show on the offset before.
auto instant_of(const TimeZone& clock, Minutes local) -> Minutes {
  const LocalInstants at = clock.instants_of(local);
  return at.count > 0 ? at.first : local - clock.offset_at(local - kMinutesPerDay);
}

}  // namespace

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

auto find_gaps(const std::vector<SeriesBreak>& breaks, Minutes step, const MarketCalendar& calendar,
               const TimeZone* shown) -> std::vector<Gap> {
  std::vector<Gap> gaps;
  if (step <= 0) return gaps;
  gaps.reserve(breaks.size());
  MarketHours hours(calendar);
  const bool by_days = shown != nullptr && step % kMinutesPerDay == 0;
  for (const SeriesBreak& pair : breaks) {
    Minutes start = pair.before + step;
    Minutes width = pair.after - pair.before;
    if (by_days) width += shown->offset_at(pair.after) - shown->offset_at(pair.before);
    const auto missing = std::uint64_t((width - 1) / step);
    if (missing == 0) continue;
    std::uint64_t open = 0;
    if (by_days) {
      // The bars are a day apart on the clock, not on the instants: one by one.
      const Minutes local = pair.before + shown->offset_at(pair.before);
      start = instant_of(*shown, local + step);
      for (std::uint64_t bar = 1; bar <= missing; ++bar) {
        if (hours.state_at(instant_of(*shown, local + Minutes(bar) * step)).open) ++open;
      }
    } else {
      open = hours.open_bars(start, pair.before + Minutes(missing) * step, step);
    }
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
