// The timeframes bars can be gathered into: a whole number of minutes that
// divides a day, or a trading day, a week or a month; by name as --timeframe
// takes them ("1h", and the platforms' "H1").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin::timeframe {

enum class Span { minutes, day, week, month };

struct Timeframe {
  Span span = Span::minutes;
  std::int64_t minutes = 1;  // of a bar for Span::minutes; 1440, 10080, 43200 for the others
  std::string_view name;  // as the table names it: "1h", "1d"

  [[nodiscard]] auto intraday() const -> bool { return span == Span::minutes; }
  friend auto operator==(const Timeframe& a, const Timeframe& b) -> bool {
    return a.span == b.span && a.minutes == b.minutes;
  }
};

struct TimeframeName {
  std::string_view name;
  std::string_view platform;  // the platforms' spelling, or empty
  Span span;
  std::int64_t minutes;
};

// Every timeframe, the finest first; --help and the usage errors list them.
inline constexpr std::array<TimeframeName, 21> kTimeframeNames = {{
    {"1m", "M1", Span::minutes, 1},     {"2m", "", Span::minutes, 2},
    {"3m", "", Span::minutes, 3},       {"4m", "", Span::minutes, 4},
    {"5m", "M5", Span::minutes, 5},     {"6m", "", Span::minutes, 6},
    {"10m", "", Span::minutes, 10},     {"12m", "", Span::minutes, 12},
    {"15m", "M15", Span::minutes, 15},  {"20m", "", Span::minutes, 20},
    {"30m", "M30", Span::minutes, 30},  {"1h", "H1", Span::minutes, 60},
    {"2h", "", Span::minutes, 120},     {"3h", "", Span::minutes, 180},
    {"4h", "H4", Span::minutes, 240},   {"6h", "", Span::minutes, 360},
    {"8h", "", Span::minutes, 480},     {"12h", "", Span::minutes, 720},
    {"1d", "D1", Span::day, 1440},      {"1w", "W1", Span::week, 10080},
    {"1mo", "MN1", Span::month, 43200},
}};

// A name or platform spelling of kTimeframeNames; nothing for another.
auto parse_timeframe(std::string_view text) -> std::optional<Timeframe>;
// The names, in the order of the table: "1m, 2m, …, 1w or 1mo".
auto timeframe_choices() -> std::string;

// Whether bars of an input's `step` (minutes) can be gathered into bars of
// `tf`: the step divides it (a day or finer for weeks and months).
auto step_fits(std::int64_t step, const Timeframe& tf) -> bool;

// A step in words for the warnings: "60-minute", "1-day", "1-week".
auto step_words(std::int64_t step) -> std::string;

// A timeframe's bars in words: "5-minute", "day", "week", "month".
auto bar_words(const Timeframe& tf) -> std::string;

// "HH:MM" to minutes of the day; nothing for another text.
auto parse_time_of_day(std::string_view text) -> std::optional<std::int64_t>;

}  // namespace talvorin::timeframe
