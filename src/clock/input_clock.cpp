// See input_clock.h.
#include "clock/input_clock.h"

#include <algorithm>

#include "merge/candle_writer.h"

namespace talvorin {

InputClock::InputClock(const TimeZone& zone, const TimeZone* output)
    : input_(zone), output_(output != nullptr ? *output : zone), rewrites_(output != nullptr) {}

void InputClock::load_day(const CandleTime& time) {
  day_ = time.day_key();
  day_start_ = minutes_since_epoch(CandleTime{time.year, time.month, time.day, 0, 0});
  dates_fit_ = true;
  for (std::size_t i = 0; i < kDates; ++i) {
    dates_[i] = time_from_minutes(day_start_ + (ZoneMinutes(i) - kDates / 2) * kDay);
    dates_fit_ = dates_fit_ && dates_[i].year >= 1 && dates_[i].year <= 9999;
    std::string text;
    append_canonical_time(text, dates_[i]);
    std::copy_n(text.begin(), date_texts_[i].size(), date_texts_[i].begin());
  }
  for (std::size_t i = 0; i < near_keys_.size(); ++i) {
    const auto from_day = ZoneMinutes(i) - 1;
    near_keys_[i] = ZoneMinutes(dates_[kDates / 2 + from_day].day_key() * std::uint64_t(kDay)) -
                    from_day * kDay;
  }
}

// A time outside the span remembered, or shown twice: the zone is asked.
auto InputClock::place_slow(ZoneMinutes local) -> bool {
  const LocalInstants at = input_.zone().instants_of(local);
  if (at.count == 0) return false;
  ZoneMinutes instant = at.first;
  if (at.count == 2) {
    // The fold's local times start where the second pass's span starts.
    const OffsetSpan second = input_.zone().span_at(at.second);
    const ZoneMinutes fold_start = second.from + second.offset;
    if (second_pass_fold_ == fold_start || (last_local_ > local && last_local_ >= fold_start)) {
      second_pass_fold_ = fold_start;
      instant = at.second;
    }
  }
  offset_ = local - instant;
  input_.offset_at(instant);
  const OffsetSpan& span = input_.span();
  unique_from_ = span.from + std::max(span.offset, span.before);
  unique_until_ = span.until + std::min(span.offset, span.after);
  return true;
}

auto InputClock::key_far(ZoneMinutes minutes) const -> std::uint64_t {
  const std::size_t day = day_of(minutes);
  return dates_[day].day_key() * std::uint64_t(kDay) + std::uint64_t(minutes);
}

auto InputClock::in_years_near_ends() const -> bool {
  const auto year_fits = [this](ZoneMinutes minutes) {
    const int year = dates_[day_of(minutes)].year;
    return year >= 1 && year <= 9999;
  };
  // The instant is the key's time, offset_ before the row's local time.
  const ZoneMinutes instant = (last_local_ - day_start_) - offset_;
  return year_fits(instant) && (!rewrites_ || year_fits(shown_));
}

auto InputClock::time_at(ZoneMinutes minutes) const -> CandleTime {
  CandleTime time = dates_[day_of(minutes)];
  time.hour = int(minutes / 60);
  time.minute = int(minutes % 60);
  return time;
}

auto InputClock::place_by_reference(const TimeZone& zone, const CandleTime& time, bool second_pass)
    -> std::optional<CandleTime> {
  const LocalInstants at = zone.instants_of(minutes_since_epoch(time));
  if (at.count == 0) return std::nullopt;
  return time_from_minutes(at.count == 2 && second_pass ? at.second : at.first);
}

}  // namespace talvorin
