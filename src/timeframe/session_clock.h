// Where a bar begins and ends: the trading day runs from the session's start
// on the session's wall clock (17:00 New York under the FX calendar, else
// midnight of the output's clock, or --session-start on the output's
// clock), and intraday bars are windows of the timeframe from there, cut on
// that wall clock; so a trading day that holds a change of that clock is 23
// or 25 hours long, and so is the bar that holds the change an hour shorter
// or longer. Times are instants (report::Minutes, as the merge's keys give
// them: the time as read without zones).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clock/time_zone.h"
#include "report/market_calendar.h"
#include "report/minute_time.h"
#include "timeframe/timeframe.h"

namespace talvorin::timeframe {

using report::Minutes;

// One bar's stretch of instants, [start, end), and the time it is written
// with, on the output's clock.
struct BarWindow {
  Minutes start = 0;
  Minutes end = 0;
  Minutes stamp = 0;

  friend auto operator==(const BarWindow&, const BarWindow&) -> bool = default;
};

struct SessionSettings {
  Timeframe timeframe;
  report::MarketCalendar calendar;
  TimeZone output;  // the output's clock (UTC: the time as read)
  std::optional<Minutes> session_start;  // --session-start, minutes of the day
};

class SessionClock {
 public:
  // `cached`: the clocks' offsets are remembered between their changes (the
  // streaming builder); else every one is asked of the zone (the reference).
  explicit SessionClock(const SessionSettings& settings, bool cached = true);

  // The window that holds `instant`.
  [[nodiscard]] auto window_of(Minutes instant) const -> BarWindow;
  // The session's start in words, for the report: "17:00 America/New_York",
  // "00:00 UTC".
  [[nodiscard]] auto start_text() const -> std::string;
  // The session's wall clock at `instant`, its trading days starting at 00:00.
  [[nodiscard]] auto session_local(Minutes instant) const -> Minutes;
  // The first instant at which the session's wall clock shows `local` or later.
  [[nodiscard]] auto first_instant_at(Minutes local) const -> Minutes;
  // The output's wall clock at `instant`.
  [[nodiscard]] auto output_local(Minutes instant) const -> Minutes;
  [[nodiscard]] auto timeframe() const -> const Timeframe& { return settings_.timeframe; }

 private:
  // Whether trading day `day` (days of the session's clock) is open.
  [[nodiscard]] auto open_day(std::int64_t day) const -> bool;
  [[nodiscard]] auto first_open_day(std::int64_t from, std::int64_t to) const -> std::int64_t;

  [[nodiscard]] auto session_offset(Minutes instant) const -> Minutes;

  SessionSettings settings_;
  TimeZone session_zone_;  // its wall clock, before the shift
  Minutes shift_ = 0;  // added to that wall clock, so that a trading day starts at 00:00
  bool cached_;
  mutable std::optional<OffsetCache> session_cache_;
  mutable std::optional<OffsetCache> output_cache_;
};

// Whole days since 1970-01-01 of `minutes`, rounded down.
auto floor_days(Minutes minutes) -> std::int64_t;

}  // namespace talvorin::timeframe
