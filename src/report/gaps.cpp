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
  if (count_ <= kEarlyPairs || difference > smallest_) candidates_.append({last_, time});
  if (smallest_ == 0 || difference < smallest_) smallest_ = difference;
  last_ = time;
}

auto SeriesTrack::step() const -> Minutes {
  Minutes best = 0;
  std::uint64_t best_count = 0;
  for (const auto& [difference, tally] : tallies_) {
    if (tally > best_count || (tally == best_count && difference < best)) {
      best = difference;
      best_count = tally;
    }
  }
  return best;
}

auto SeriesTrack::breaks() const -> std::vector<SeriesBreak> {
  std::vector<SeriesBreak> result;
  for_each_break([&result](const SeriesBreak& pair) { result.push_back(pair); });
  return result;
}

auto GapMaker::gap(const SeriesBreak& pair) -> std::optional<Gap> {
  const bool by_days = shown_ != nullptr && step_ % kMinutesPerDay == 0;
  Minutes start = pair.before + step_;
  Minutes width = pair.after - pair.before;
  if (by_days) width += shown_->offset_at(pair.after) - shown_->offset_at(pair.before);
  const auto missing = std::uint64_t((width - 1) / step_);
  if (missing == 0) return std::nullopt;
  std::uint64_t open = 0;
  if (by_days) {
    // The bars are a day apart on the clock, not on the instants: one by one.
    const Minutes local = pair.before + shown_->offset_at(pair.before);
    start = instant_of(*shown_, local + step_);
    for (std::uint64_t bar = 1; bar <= missing; ++bar) {
      if (hours_.state_at(instant_of(*shown_, local + Minutes(bar) * step_)).open) ++open;
    }
  } else {
    open = hours_.open_bars(start, pair.before + Minutes(missing) * step_, step_);
  }
  return Gap{start, pair.after,     missing, open > 0 ? GapKind::trading : GapKind::closed,
             open,  missing - open, 0,       {}};
}

auto find_gaps(const std::vector<SeriesBreak>& breaks, Minutes step, const MarketCalendar& calendar,
               const TimeZone* shown) -> std::vector<Gap> {
  std::vector<Gap> gaps;
  if (step <= 0) return gaps;
  gaps.reserve(breaks.size());
  GapMaker maker(step, calendar, shown);
  for (const SeriesBreak& pair : breaks) {
    if (auto gap = maker.gap(pair)) gaps.push_back(std::move(*gap));
  }
  return gaps;
}

}  // namespace talvorin::report
