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
    // The dates' texts are written only for rows shown on another clock, and
    // only where all of them fit (shown_fits).
    char text[kShownSize];
    if (rewrites_ && write_canonical_time(text, dates_[i]))
      std::copy_n(text, date_texts_[i].size(), date_texts_[i].begin());
  }
  for (std::size_t i = 0; i < near_keys_.size(); ++i) {
    const auto from_day = ZoneMinutes(i) - 1;
    near_keys_[i] = ZoneMinutes(dates_[kDates / 2 + from_day].day_key() * std::uint64_t(kDay)) -
                    from_day * kDay;
  }
}

// A time outside the span remembered, or shown twice: the ones remembered
// around other days, else the zone, are asked.
auto InputClock::place_slow(ZoneMinutes local) -> bool {
  if (const OffsetRange* known = unique_spans_.find(local)) {
    unique_ = *known;
    offset_ = known->offset;
    return true;
  }
  const LocalInstants at = input_.zone().instants_of(local);
  if (at.count == 0) return false;
  ZoneMinutes instant = at.first;
  if (at.count == 2) {
    // The fold's local times start where the second pass's span starts.
    const OffsetSpan second = input_.zone().span_at(at.second);
    const ZoneMinutes fold_start = second.from + second.offset;
    // The file's way, or this row's step while it is not known; a step the
    // other way within the fold is where the pass changes.
    const bool newest_first = direction_ < 0 || (direction_ == 0 && local < last_local_);
    const bool turns = newest_first ? local > last_local_ : local < last_local_;
    if (turns) turned_fold_ = fold_start;
    const bool turned = turned_fold_ == fold_start;
    if (turned != newest_first) instant = at.second;
  }
  offset_ = local - instant;
  input_.offset_at(instant);
  const OffsetSpan& span = input_.span();
  unique_ = {span.from + std::max(span.offset, span.before),
             span.until + std::min(span.offset, span.after), span.offset};
  if (unique_.holds(local)) unique_spans_.remember(local, unique_);
  return true;
}

// A step of zero is none; the first other step sets the direction, and a
// step against it, after kTurnSteps - 1 others, makes the turn.
void InputClock::note_step(ZoneMinutes local) {
  if (local == last_local_ || last_local_ == kNoRow) return;
  const ZoneMinutes sign = local < last_local_ ? -1 : 1;
  if (direction_ == 0) {
    direction_ = sign;
    return;
  }
  if (against_++ == 0) against_after_ = last_line_;
  if (against_ == kTurnSteps && !turn_) turn_ = against_after_;
}

auto InputClock::output_offset_slow(ZoneMinutes instant) -> ZoneMinutes {
  if (const OffsetRange* known = shown_spans_.find(instant)) {
    shown_span_ = *known;
  } else {
    output_.offset_at(instant);
    const OffsetSpan& span = output_.span();
    shown_span_ = {span.from, span.until, span.offset};
    shown_spans_.remember(instant, shown_span_);
  }
  return shown_span_.offset;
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
