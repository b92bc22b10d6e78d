// Arbitrary field pairs into parse_candle_time, checking that no input
// crashes it and that any timestamp it gives is a real moment: year 1 to 9999,
// month 1 to 12, a day that month has (leap years included), hour 0 to 23,
// minute 0 to 59. A timestamp also survives being written in the plain form
// and parsed again.
//
// Input layout: the first byte says where the rest is cut into field 1 and
// field 2 (its value modulo the rest's length plus one).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "merge/candle_time.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// Written without the library's calendar, so that the two can disagree.
auto days_in(int year, int month) -> int {
  if (month == 2) return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
  return (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = data[0] % (rest.size() + 1);
  const auto time = talvorin::parse_candle_time(rest.substr(0, cut), rest.substr(cut));
  if (!time) return 0;

  require(time->year >= 1 && time->year <= 9999, "year 1 to 9999");
  require(time->month >= 1 && time->month <= 12, "month 1 to 12");
  require(time->day >= 1 && time->day <= days_in(time->year, time->month), "a day of that month");
  require(time->hour >= 0 && time->hour <= 23, "hour 0 to 23");
  require(time->minute >= 0 && time->minute <= 59, "minute 0 to 59");

  char date[16];
  char clock[8];
  std::snprintf(date, sizeof date, "%04d.%02d.%02d", time->year, time->month, time->day);
  std::snprintf(clock, sizeof clock, "%02d:%02d", time->hour, time->minute);
  require(talvorin::parse_candle_time(date, clock) == time,
          "the plain form parses to the same time");
  return 0;
}
