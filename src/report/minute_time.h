// Candle timestamps as whole minutes on one line, for differences, calendars
// and drawing, and back to text for reports.
#pragma once

#include <cstdint>
#include <string>

#include "merge/candle_time.h"

namespace talvorin::report {

// Minutes since 1970-01-01 00:00 of the timestamp's own clock (negative before).
using Minutes = EpochMinutes;

inline constexpr Minutes kMinutesPerHour = 60;
inline constexpr Minutes kMinutesPerDay = 24 * kMinutesPerHour;
inline constexpr Minutes kMinutesPerWeek = 7 * kMinutesPerDay;

auto to_minutes(const CandleTime& time) -> Minutes;
auto from_minutes(Minutes minutes) -> CandleTime;

// "2024-01-02T09:30": ISO 8601 without a zone, as the files hold none.
auto iso_text(Minutes minutes) -> std::string;
// The same of `time`, appended to `out` (on the path of every conflicting row).
void append_iso_time(std::string& out, const CandleTime& time);

// Day of the week, 0 for Monday to 6 for Sunday.
auto weekday(Minutes minutes) -> int;

// The minutes of keys (CandleTime::key) told one after another, as rows come
// in runs of one day: the day's start worked out once a day.
class KeyMinutes {
 public:
  auto operator()(std::uint64_t key) -> Minutes {
    const std::uint64_t day = key / kKeyMinutesPerDay;
    if (day != day_key_) {
      day_key_ = day;
      day_start_ = to_minutes(time_of_key(day * kKeyMinutesPerDay));
    }
    return day_start_ + static_cast<Minutes>(key % kKeyMinutesPerDay);
  }

 private:
  std::uint64_t day_key_ = ~std::uint64_t{0};
  Minutes day_start_ = 0;
};

}  // namespace talvorin::report
