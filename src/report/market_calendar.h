// When a market is closed, so that a gap over a weekend is not taken for
// missing data. Calendars are fixed in UTC; the files' clock may run at an
// offset from it (broker server time).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "report/minute_time.h"

namespace talvorin::report {

enum class CalendarKind {
  all_week,  // "24x7": never closed
  weekdays,  // "weekdays": closed from Saturday 00:00 to Monday 00:00 UTC
  fx,  // "fx": the foreign-exchange week, closed from Friday 22:00 to Sunday 22:00 UTC
};

struct MarketCalendar {
  CalendarKind kind = CalendarKind::fx;
  Minutes utc_offset = 0;  // the files' clock minus UTC

  // When `time` (on the files' clock) lies in closed time, the minute the
  // market opens again after it; nothing when the market is open then.
  [[nodiscard]] auto reopening(Minutes time) const -> std::optional<Minutes>;
};

// "24x7", "weekdays" or "fx".
auto parse_calendar(std::string_view name) -> std::optional<CalendarKind>;
auto calendar_name(CalendarKind kind) -> std::string_view;

// An offset from UTC: a sign and hours, optionally minutes, with or without a
// colon ("+03:00", "-5", "+0530", "-03:30"), or "0"; at most 14 hours.
auto parse_utc_offset(std::string_view text) -> std::optional<Minutes>;
// The offset as "+03:00" or "-05:30".
auto utc_offset_text(Minutes offset) -> std::string;

}  // namespace talvorin::report
