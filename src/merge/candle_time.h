// The candle timestamp: a date and a time of day to the minute, parsed from the
// first two fields of a record.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace talvorin {

// Minutes in a day of keys: a key is CandleTime::day_key() times this plus
// the minute of the day.
inline constexpr std::uint64_t kKeyMinutesPerDay = std::uint64_t{24} * 60;

struct CandleTime {
  int year = 1;  // 1 to 9999
  int month = 1;  // 1 to 12
  int day = 1;  // 1 to the length of the month
  int hour = 0;  // 0 to 23
  int minute = 0;  // 0 to 59

  // One integer for the date that orders chronologically (the key's radix:
  // months of 13, days of 32, so every date has room).
  [[nodiscard]] constexpr auto day_key() const -> std::uint64_t {
    return (std::uint64_t(year) * 13 + month) * 32 + day;
  }
  // One integer that orders chronologically and is equal exactly when all five
  // parts are equal: the day's key, then the minute of the day.
  [[nodiscard]] constexpr auto key() const -> std::uint64_t {
    return day_key() * kKeyMinutesPerDay + std::uint64_t(hour) * 60 + minute;
  }

  friend constexpr auto operator==(const CandleTime&, const CandleTime&) -> bool = default;
  friend constexpr auto operator<=>(const CandleTime&, const CandleTime&) = default;
};

// The timestamp a key was made from (the key is CandleTime::key).
constexpr auto time_of_key(std::uint64_t key) -> CandleTime {
  CandleTime time;
  const auto in_day = key % kKeyMinutesPerDay;
  time.minute = static_cast<int>(in_day % 60);
  time.hour = static_cast<int>(in_day / 60);
  key /= kKeyMinutesPerDay;
  time.day = static_cast<int>(key % 32);
  key /= 32;
  time.month = static_cast<int>(key % 13);
  time.year = static_cast<int>(key / 13);
  return time;
}

// Minutes since 1970-01-01 00:00 of the timestamp's own clock (negative
// before): the time for arithmetic (differences, offsets, calendars), where
// the key is the time for ordering.
using EpochMinutes = std::int64_t;

// A timestamp as epoch minutes, and back.
auto minutes_since_epoch(const CandleTime& time) -> EpochMinutes;
auto time_from_minutes(EpochMinutes minutes) -> CandleTime;

// Parses fields 1 and 2 of a record (UTF-8, as read) against "%Y.%m.%d %H:%M"
// after trimming white space; nullopt when they do not form a timestamp.
auto parse_candle_time(std::string_view date_field, std::string_view time_field)
    -> std::optional<CandleTime>;

// parse_candle_time for the records of one file in turn, with the same
// answers. A file holds runs of rows of one day, so the last date written in
// the plain form "YYYY.MM.DD" that made a timestamp is remembered, and a row
// with that same date text and a plain "HH:MM" time has only its time read.
class CandleTimeReader {
 public:
  auto parse(std::string_view date_field, std::string_view time_field) -> std::optional<CandleTime>;

 private:
  [[nodiscard]] auto is_remembered_date(std::string_view date_field) const -> bool;

  std::array<char, 10> date_text_{};  // the remembered date as written
  bool has_date_ = false;
  CandleTime date_;  // its year, month and day
};

}  // namespace talvorin
