// See market_calendar.h.
#include "report/market_calendar.h"

#include <cstdio>

namespace talvorin::report {

namespace {

// 1970-01-05, the first Monday after the epoch.
constexpr Minutes kFirstMonday = 4 * kMinutesPerDay;

struct ClosedSpan {
  Minutes begin;  // minutes after Monday 00:00 UTC
  Minutes end;
};

auto closed_span(CalendarKind kind) -> std::optional<ClosedSpan> {
  switch (kind) {
    case CalendarKind::all_week: return std::nullopt;
    case CalendarKind::weekdays: return ClosedSpan{5 * kMinutesPerDay, 7 * kMinutesPerDay};
    case CalendarKind::fx:
      return ClosedSpan{4 * kMinutesPerDay + 22 * kMinutesPerHour,
                        6 * kMinutesPerDay + 22 * kMinutesPerHour};
  }
  return std::nullopt;
}

auto digits(std::string_view text) -> std::optional<int> {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

auto MarketCalendar::reopening(Minutes time) const -> std::optional<Minutes> {
  const auto span = closed_span(kind);
  if (!span) return std::nullopt;
  Minutes in_week = (time - utc_offset - kFirstMonday) % kMinutesPerWeek;
  if (in_week < 0) in_week += kMinutesPerWeek;
  if (in_week < span->begin || in_week >= span->end) return std::nullopt;
  return time + (span->end - in_week);
}

auto parse_calendar(std::string_view name) -> std::optional<CalendarKind> {
  if (name == "24x7") return CalendarKind::all_week;
  if (name == "weekdays") return CalendarKind::weekdays;
  if (name == "fx") return CalendarKind::fx;
  return std::nullopt;
}

auto calendar_name(CalendarKind kind) -> std::string_view {
  switch (kind) {
    case CalendarKind::all_week: return "24x7";
    case CalendarKind::weekdays: return "weekdays";
    case CalendarKind::fx: return "fx";
  }
  return "fx";
}

auto parse_utc_offset(std::string_view text) -> std::optional<Minutes> {
  if (text == "0") return 0;
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const int sign = text[0] == '-' ? -1 : 1;
  text.remove_prefix(1);
  std::string_view hours = text;
  std::string_view minutes;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    hours = text.substr(0, colon);
    minutes = text.substr(colon + 1);
    if (minutes.size() != 2) return std::nullopt;
  } else if (text.size() == 4) {
    hours = text.substr(0, 2);
    minutes = text.substr(2);
  }
  const auto h = digits(hours);
  const auto m = minutes.empty() ? std::optional<int>(0) : digits(minutes);
  if (!h || !m || *m >= 60 || *h * 60 + *m > 14 * 60) return std::nullopt;
  return sign * Minutes(*h * 60 + *m);
}

auto utc_offset_text(Minutes offset) -> std::string {
  const Minutes size = offset < 0 ? -offset : offset;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', int(size / 60),
                int(size % 60));
  return text;
}

}  // namespace talvorin::report
