// When a market is open, on instants: so that a gap over a weekend or a
// holiday is not taken for missing data. A calendar counts trading days on
// one clock and closes whole days of it: the FX week runs on New York time
// seven hours ahead (its days start at the 17:00 New York close, so Friday's
// close begins Saturday), the others on the inputs' own clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/time_zone.h"
#include "report/minute_time.h"

namespace talvorin::report {

enum class CalendarKind {
  all_week,  // "24x7": never closed, but for --holidays
  weekdays,  // "weekdays": Monday 00:00 to Saturday 00:00 on the inputs' clock
  fx,  // "fx": Sunday 17:00 to Friday 17:00 New York; 25 December and 1 January closed
};

struct MarketCalendar {
  CalendarKind kind = CalendarKind::fx;
  TimeZone zone;  // the inputs' clock
  std::vector<std::int64_t> holidays;  // closed trading days, days since 1970-01-01, sorted
};

// A calendar's open and closed time, asked at instants that mostly move
// forward (the clock's offset is remembered between transitions).
class MarketHours {
 public:
  explicit MarketHours(const MarketCalendar& calendar);

  struct State {
    bool open;
    Minutes until;  // the state holds at least until this instant
  };
  auto state_at(Minutes instant) -> State;
  // Of the bars first, first + step, … up to last: how many start in open time.
  auto open_bars(Minutes first, Minutes last, Minutes step) -> std::uint64_t;

 private:
  [[nodiscard]] auto closed_day(std::int64_t day) const -> bool;

  const MarketCalendar& calendar_;
  OffsetCache clock_;
};

// The calendars by name, from the least closed to the most: --calendar reads
// them, the report writes them, the usage errors and --help list them. A new
// calendar is a row here (and its days in MarketHours).
struct CalendarName {
  CalendarKind kind;
  std::string_view name;
  std::string_view hours;  // its open time in words, for --help; empty when never closed
};
inline constexpr std::array<CalendarName, 3> kCalendarNames = {{
    {CalendarKind::all_week, "24x7", ""},
    {CalendarKind::weekdays, "weekdays", "Monday to Friday on --zone's clock"},
    {CalendarKind::fx, "fx",
     "open Sunday 17:00 to Friday 17:00 New York time, closed 25 December and 1 January"},
}};

// A name of kCalendarNames; nothing for another.
auto parse_calendar(std::string_view name) -> std::optional<CalendarKind>;
auto calendar_name(CalendarKind kind) -> std::string_view;
// The names, in the order of the table: "24x7, weekdays or fx".
auto calendar_choices() -> std::string;

// The days of a holidays file: one YYYY-MM-DD a line (LF, CR LF or CR), '#'
// starts a comment, blank lines allowed, a byte-order mark before the first
// dropped. Adds them to `days` (sorted, once each); on a line that is no
// date, says which, as "line N: ...", the line quoted as the report quotes
// a field (cut at 40 characters).
auto read_holidays(std::string_view text, std::vector<std::int64_t>& days)
    -> std::optional<std::string>;

}  // namespace talvorin::report
