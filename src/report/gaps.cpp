// See gaps.h.
#include "report/gaps.h"

namespace talvorin::report {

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

auto GapMaker::gap(const SeriesBreak& pair) -> Gap {
  const Minutes start = pair.before + step_;
  const auto missing = std::uint64_t((pair.after - pair.before - 1) / step_);
  const Minutes last_missing = pair.before + Minutes(missing) * step_;
  const std::uint64_t open = hours_.open_bars(start, last_missing, step_);
  return {start, pair.after,     missing, open > 0 ? GapKind::trading : GapKind::closed,
          open,  missing - open, 0,       {}};
}

auto find_gaps(const std::vector<SeriesBreak>& breaks, Minutes step, const MarketCalendar& calendar)
    -> std::vector<Gap> {
  std::vector<Gap> gaps;
  if (step <= 0) return gaps;
  gaps.reserve(breaks.size());
  GapMaker maker(step, calendar);
  for (const SeriesBreak& pair : breaks) gaps.push_back(maker.gap(pair));
  return gaps;
}

}  // namespace talvorin::report
