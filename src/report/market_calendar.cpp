// See market_calendar.h.
#include "report/market_calendar.h"

#include <algorithm>

#include "report/cut_text.h"

namespace talvorin::report {

namespace {

// For fx the inputs' zone is ignored: 17:00 in New York plus seven hours is 24:00, so each trading
// day starts at midnight of this clock.
auto clock_of(const MarketCalendar& calendar) -> TimeZone {
  if (calendar.kind != CalendarKind::fx) return calendar.zone;
  return TimeZone::parse("America/New_York+7").value_or(TimeZone());
}

// Plain division rounds toward zero and would put minute -1 in day 0; here it gives -((1 + 1439) /
// 1440) = -1.
auto floor_days(Minutes minutes) -> std::int64_t {
  return minutes >= 0 ? minutes / kMinutesPerDay
                      : -((-minutes + kMinutesPerDay - 1) / kMinutesPerDay);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

auto trim(std::string_view text) -> std::string_view {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

// Only a reference to the calendar is kept, so it must outlive this object.
MarketHours::MarketHours(const MarketCalendar& calendar)
    : calendar_(calendar), clock_(clock_of(calendar)) {}

auto MarketHours::closed_day(std::int64_t day) const -> bool {
  const int week_day = weekday(day * kMinutesPerDay);
  if (calendar_.kind != CalendarKind::all_week && week_day >= 5) return true;
  if (calendar_.kind == CalendarKind::fx) {
    const CandleTime date = from_minutes(day * kMinutesPerDay);
    if ((date.month == 12 && date.day == 25) || (date.month == 1 && date.day == 1)) return true;
  }
  // Holidays close days of every kind, all_week included; the binary search relies on their being
  // sorted.
  return std::binary_search(calendar_.holidays.begin(), calendar_.holidays.end(), day);
}

// A day of the calendar's clock is open or closed as a whole; the state holds
// to the day's end or the clock's next transition, whichever comes first.
auto MarketHours::state_at(Minutes instant) -> State {
  const Minutes offset = clock_.offset_at(instant);
  const std::int64_t day = floor_days(instant + offset);
  // Subtracting the offset turns the local midnight back into an instant. The span read next is
  // the one offset_at has just looked up, so that call must come first.
  const Minutes day_end = (day + 1) * kMinutesPerDay - offset;
  return {!closed_day(day), std::min(day_end, clock_.span().until)};
}

// Counts a whole stretch of equal state at once instead of asking bar by bar; a step of 0 or less
// counts nothing, as it could not advance.
auto MarketHours::open_bars(Minutes first, Minutes last, Minutes step) -> std::uint64_t {
  std::uint64_t open = 0;
  if (step <= 0) return open;
  for (Minutes at = first; at <= last;) {
    const State state = state_at(at);
    const Minutes end = std::min(state.until, last + 1);
    // Rounds up to count the bars starting before end: from 0 to 12 at step 5 gives (12 + 4) / 5 =
    // 3, at 0, 5 and 10. At least one bar is taken, so the loop moves on.
    const Minutes bars = std::max<Minutes>(1, (end - at + step - 1) / step);
    if (state.open) open += std::uint64_t(bars);
    at += bars * step;
  }
  return open;
}

auto parse_calendar(std::string_view name) -> std::optional<CalendarKind> {
  for (const CalendarName& calendar : kCalendarNames) {
    if (calendar.name == name) return calendar.kind;
  }
  return std::nullopt;
}

auto calendar_name(CalendarKind kind) -> std::string_view {
  for (const CalendarName& calendar : kCalendarNames) {
    if (calendar.kind == kind) return calendar.name;
  }
  return {};  // every kind has a row
}

auto calendar_choices() -> std::string {
  std::string choices;
  for (std::size_t i = 0; i < kCalendarNames.size(); ++i) {
    if (i > 0) choices += i + 1 == kCalendarNames.size() ? " or " : ", ";
    choices += kCalendarNames[i].name;
  }
  return choices;
}

// Days are appended as lines are read and sorted only at the end, so after an error `days` may
// hold earlier lines' dates out of order.
auto read_holidays(std::string_view text, std::vector<std::int64_t>& days)
    -> std::optional<std::string> {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::size_t line_number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so the number in an error matches the file.
    ++line_number;
    // A line ends at LF, CR LF or a lone CR.
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n')
      ++next;
    text.remove_prefix(next);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    // The date parser of the candle format, with dashes for its dots.
    std::optional<CandleTime> date;
    // Checking the dashes first refuses a date already written with dots, which the parser would
    // take.
    if (line.size() == 10 && line[4] == '-' && line[7] == '-') {
      std::string dotted(line);
      std::replace(dotted.begin(), dotted.end(), '-', '.');
      date = parse_candle_time(dotted, "0:00");
    }
    if (!date) {
      return "line " + std::to_string(line_number) + ": " + quoted_cut(line) +
             " is not a date (YYYY-MM-DD)";
    }
    days.push_back(floor_days(to_minutes(*date)));
  }
  std::sort(days.begin(), days.end());
  // unique drops only neighbours, hence the sort before it; days already in the list are merged
  // too.
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return std::nullopt;
}

}  // namespace talvorin::report
