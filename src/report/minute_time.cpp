// See minute_time.h. Days from and to the civil calendar after H. Hinnant's
// days_from_civil: exact for every year the candle format allows.
#include "report/minute_time.h"

#include <cstdio>

namespace talvorin::report {

namespace {

auto days_from_civil(std::int64_t y, unsigned m, unsigned d) -> std::int64_t {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

auto floor_div(std::int64_t a, std::int64_t b) -> std::int64_t {
  const std::int64_t quotient = a / b;
  return a % b != 0 && (a < 0) != (b < 0) ? quotient - 1 : quotient;
}

}  // namespace

auto to_minutes(const CandleTime& time) -> Minutes {
  return days_from_civil(time.year, unsigned(time.month), unsigned(time.day)) * kMinutesPerDay +
         time.hour * kMinutesPerHour + time.minute;
}

auto from_minutes(Minutes minutes) -> CandleTime {
  const std::int64_t days = floor_div(minutes, kMinutesPerDay);
  const std::int64_t in_day = minutes - days * kMinutesPerDay;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return CandleTime{int(y), int(m), int(d), int(in_day / 60), int(in_day % 60)};
}

auto iso_text(Minutes minutes) -> std::string {
  const CandleTime t = from_minutes(minutes);
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return text;
}

auto weekday(Minutes minutes) -> int {
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  return int((floor_div(minutes, kMinutesPerDay) % 7 + 7 + 3) % 7);
}

}  // namespace talvorin::report
