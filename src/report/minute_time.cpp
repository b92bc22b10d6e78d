// See minute_time.h.
#include "report/minute_time.h"

#include "merge/candle_writer.h"

namespace talvorin::report {

namespace {

// Integer division rounds toward zero, so one is taken off when a remainder is left and the signs
// differ: -1 / 1440 gives 0, but the minute before 1970 belongs to day -1.
auto floor_div(std::int64_t a, std::int64_t b) -> std::int64_t {
  const std::int64_t quotient = a / b;
  return a % b != 0 && (a < 0) != (b < 0) ? quotient - 1 : quotient;
}

}  // namespace

auto to_minutes(const CandleTime& time) -> Minutes { return minutes_since_epoch(time); }

auto from_minutes(Minutes minutes) -> CandleTime { return time_from_minutes(minutes); }

auto iso_text(Minutes minutes) -> std::string {
  std::string text;
  append_iso_time(text, from_minutes(minutes));
  return text;
}

void append_iso_time(std::string& out, const CandleTime& time) {
  append_time_text(out, time, '-', 'T');
}

// Adding 7 keeps days before 1970 in range: minute -1 is day -1, and (-1 + 7 + 3) % 7 = 2,
// Wednesday.
auto weekday(Minutes minutes) -> int {
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  return int((floor_div(minutes, kMinutesPerDay) % 7 + 7 + 3) % 7);
}

}  // namespace talvorin::report
