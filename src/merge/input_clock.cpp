// See input_clock.h.
#include "merge/input_clock.h"

#include <algorithm>

namespace talvorin {

namespace {

// Turns local times of the input zone into instants, and builds keys and times from minute counts
// around one loaded day. place_slow sets the offset and the range of local times that it fits
// without ambiguity, while load_day must have filled dates_ before key_at or time_at looks a date
// up there.
auto floor_days(ZoneMinutes minutes) -> ZoneMinutes {
  constexpr ZoneMinutes kDay = 24 * 60;
  return minutes >= 0 ? minutes / kDay : -((-minutes + kDay - 1) / kDay);
}

}  // namespace

InputClock::InputClock(const TimeZone& zone, const TimeZone* output)
    : input_(zone), output_(output != nullptr ? *output : zone), rewrites_(output != nullptr) {}

void InputClock::load_day(const CandleTime& time) {
  day_ = date_key(time);
  day_start_ = minutes_since_epoch(CandleTime{time.year, time.month, time.day, 0, 0});
  for (int i = 0; i < kDates; ++i) dates_[i] = time_from_minutes(day_start_ + (i - kDates / 2) * kDay);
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
    // A step back in local time inside the fold marks the second pass: with a fold from 01:00, a
    // 01:00 after 01:59 takes at.second, and the remembered fold keeps a following 01:01 there
    // too.
    if (second_pass_fold_ == fold_start || (last_local_ > local && last_local_ >= fold_start)) {
      second_pass_fold_ = fold_start;
      instant = at.second;
    }
  }
  offset_ = local - instant;
  input_.offset_at(instant);
  const OffsetSpan& span = input_.span();
  // Local times shown twice are left out at both ends. If the offset fell from 120 to 60 at
  // span.from, those before from + 120 were repeated, so the unique ones begin there.
  unique_from_ = span.from + std::max(span.offset, span.before);
  unique_until_ = span.until + std::min(span.offset, span.after);
  return true;
}

auto InputClock::key_at(ZoneMinutes minutes) const -> std::uint64_t {
  const ZoneMinutes days = floor_days(minutes);
  // The loaded day sits at kDates / 2, and minutes must not reach past the dates around it. For
  // example, -30 is day -1, minute 1410.
  const CandleTime& date = dates_[std::size_t(days + kDates / 2)];
  return date_key(date) * std::uint64_t(kDay) + std::uint64_t(minutes - days * kDay);
}

auto InputClock::time_at(ZoneMinutes minutes) const -> CandleTime {
  const ZoneMinutes days = floor_days(minutes);
  CandleTime time = dates_[std::size_t(days + kDates / 2)];
  const ZoneMinutes in_day = minutes - days * kDay;
  time.hour = int(in_day / 60);
  time.minute = int(in_day % 60);
  return time;
}

auto InputClock::place_plainly(const TimeZone& zone, const CandleTime& time, bool second_pass)
    -> std::optional<CandleTime> {
  const LocalInstants at = zone.instants_of(minutes_since_epoch(time));
  if (at.count == 0) return std::nullopt;
  return time_from_minutes(at.count == 2 && second_pass ? at.second : at.first);
}

}  // namespace talvorin
