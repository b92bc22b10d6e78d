// See session_clock.h.
#include "timeframe/session_clock.h"

#include "report/gaps.h"

namespace talvorin::timeframe {

namespace {

constexpr Minutes kDay = report::kMinutesPerDay;
// The FX day ends at the 17:00 New York close: New York's clock seven hours
// ahead starts it at 00:00 and names it for the day it closes on.
constexpr Minutes kFxShift = Minutes{7} * 60;

auto two_digits(std::string& out, int value) {
  out += char('0' + value / 10);
  out += char('0' + value % 10);
}

}  // namespace

auto floor_days(Minutes minutes) -> std::int64_t {
  return minutes >= 0 ? minutes / kDay : -((-minutes + kDay - 1) / kDay);
}

SessionClock::SessionClock(const SessionSettings& settings, bool cached)
    : settings_(settings), cached_(cached) {
  if (settings.calendar.kind == report::CalendarKind::fx && !settings.session_start) {
    session_zone_ = TimeZone::parse("America/New_York").value_or(TimeZone());
    shift_ = kFxShift;
  } else {
    session_zone_ = settings.output;
    // A day that starts in the afternoon is named for the day it closes on,
    // as the FX day is; one that starts before noon for the day it starts on.
    const Minutes start = settings.session_start.value_or(0);
    shift_ = start >= kDay / 2 ? kDay - start : -start;
  }
  if (cached) {
    session_cache_.emplace(session_zone_);
    output_cache_.emplace(settings.output);
  }
}

auto SessionClock::session_offset(Minutes instant) const -> Minutes {
  return cached_ ? session_cache_->offset_at(instant) : session_zone_.offset_at(instant);
}

auto SessionClock::start_text() const -> std::string {
  const Minutes start = shift_ > 0 ? kDay - shift_ : -shift_;
  std::string text;
  two_digits(text, int(start / 60));
  text += ':';
  two_digits(text, int(start % 60));
  return text + " " + session_zone_.name();
}

auto SessionClock::session_local(Minutes instant) const -> Minutes {
  return instant + session_offset(instant) + shift_;
}

auto SessionClock::output_local(Minutes instant) const -> Minutes {
  return instant +
         (cached_ ? output_cache_->offset_at(instant) : settings_.output.offset_at(instant));
}

// A wall-clock time that the clock skips (it goes forward) is reached at the
// change itself: the first time after the gap that the clock shows.
auto SessionClock::first_instant_at(Minutes local) const -> Minutes {
  if (cached_) {
    // Mostly the instant with the remembered offset shows it, and no earlier
    // one does (it is not in an hour shown twice).
    const Minutes wall = local - shift_;
    const Minutes guess = wall - session_cache_->offset_at(wall - session_cache_->span().offset);
    const OffsetSpan& span = session_cache_->span();
    if (span.holds(guess) && guess + span.offset == wall && !span.repeats(guess)) return guess;
  }
  // No clock skips more than a day.
  for (Minutes ahead = 0; ahead < kDay; ++ahead) {
    const LocalInstants instants = session_zone_.instants_of(local - shift_ + ahead);
    // The first time shown after the gap is shown at the change itself.
    if (instants.count > 0) return instants.first;
  }
  return local - shift_;
}

auto SessionClock::open_day(std::int64_t day) const -> bool {
  // Asked at the middle of the trading day, so that a session that starts
  // the evening before counts as the day it is named for.
  report::MarketHours hours(settings_.calendar);
  return hours.state_at(first_instant_at(day * kDay + kDay / 2)).open;
}

auto SessionClock::first_open_day(std::int64_t from, std::int64_t to) const -> std::int64_t {
  for (std::int64_t day = from; day < to; ++day) {
    if (open_day(day)) return day;
  }
  return from;
}

auto SessionClock::window_of(Minutes instant) const -> BarWindow {
  const Minutes local = session_local(instant);
  const std::int64_t day = floor_days(local);
  const Timeframe& tf = settings_.timeframe;
  BarWindow window;
  switch (tf.span) {
    case Span::minutes: {
      const Minutes start = day * kDay + (local - day * kDay) / tf.minutes * tf.minutes;
      window.start = first_instant_at(start);
      window.end = first_instant_at(start + tf.minutes);
      window.stamp = output_local(window.start);
      return window;
    }
    case Span::day:
      window.start = first_instant_at(day * kDay);
      window.end = first_instant_at((day + 1) * kDay);
      window.stamp = day * kDay;
      return window;
    case Span::week: {
      const std::int64_t monday = day - report::weekday(day * kDay);
      window.start = first_instant_at(monday * kDay);
      window.end = first_instant_at((monday + 7) * kDay);
      window.stamp = first_open_day(monday, monday + 7) * kDay;
      return window;
    }
    case Span::month: {
      const CandleTime date = report::from_minutes(day * kDay);
      CandleTime first = date;
      first.day = 1;
      first.hour = first.minute = 0;
      CandleTime next = first;
      if (++next.month > 12) {
        next.month = 1;
        ++next.year;
      }
      const std::int64_t from = floor_days(report::to_minutes(first));
      const std::int64_t to = floor_days(report::to_minutes(next));
      window.start = first_instant_at(from * kDay);
      window.end = first_instant_at(to * kDay);
      window.stamp = first_open_day(from, to) * kDay;
      return window;
    }
  }
  return window;
}

}  // namespace talvorin::timeframe
