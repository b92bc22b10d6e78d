// See timeframe.h.
#include "timeframe/timeframe.h"

namespace talvorin::timeframe {

// Turns the user's text into timeframes and minutes of the day, and puts timeframes and steps back
// into words. The functions share no state beyond kTimeframeNames, so a row added to that table is
// both parsed and listed without a change here.
auto parse_timeframe(std::string_view text) -> std::optional<Timeframe> {
  for (const TimeframeName& row : kTimeframeNames) {
    // Without the empty check, an empty text would match the first row that has no platform
    // spelling and parse as "2m".
    if (text == row.name || (!row.platform.empty() && text == row.platform))
      return Timeframe{row.span, row.minutes, row.name};
  }
  return std::nullopt;
}

auto timeframe_choices() -> std::string {
  std::string choices;
  for (std::size_t i = 0; i < kTimeframeNames.size(); ++i) {
    if (i > 0) choices += i + 1 == kTimeframeNames.size() ? " or " : ", ";
    choices += kTimeframeNames[i].name;
  }
  return choices;
}

auto step_fits(std::int64_t step, const Timeframe& tf) -> bool {
  if (step <= 0) return true;  // no step known: nothing to refuse
  // Months differ in length, so the nominal 43200 is not used: it would admit a 2880-minute step
  // (43200 / 2880 = 15), which need not end where a month does.
  if (tf.span == Span::month) return step <= 1440 && 1440 % step == 0;
  return step <= tf.minutes && tf.minutes % step == 0;
}

auto step_words(std::int64_t step) -> std::string {
  // The larger unit goes first, since 10080 is also a multiple of 1440 and would read "7-day".
  if (step % 10080 == 0) return std::to_string(step / 10080) + "-week";
  if (step % 1440 == 0) return std::to_string(step / 1440) + "-day";
  return std::to_string(step) + "-minute";
}

auto bar_words(const Timeframe& tf) -> std::string {
  switch (tf.span) {
    case Span::minutes: return std::to_string(tf.minutes) + "-minute";
    case Span::day: return "day";
    case Span::week: return "week";
    case Span::month: return "month";
  }
  return {};
}

auto parse_time_of_day(std::string_view text) -> std::optional<std::int64_t> {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // The size is tested first, which keeps the indexing after it within the text.
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
    return std::nullopt;
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  if (hour > 23 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

}  // namespace talvorin::timeframe
