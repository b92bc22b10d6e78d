// The series' step, its breaks, the market calendars with and without an
// offset from UTC, and which gaps lie wholly in closed time.
#include "report/gaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/market_calendar.h"
#include "report/minute_time.h"

namespace talvorin::report {

void PrintTo(const Gap& gap, std::ostream* out) {
  *out << iso_text(gap.start) << ".." << iso_text(gap.end) << " " << gap.missing
       << (gap.kind == GapKind::closed ? " closed" : " trading");
}

namespace {

// 2024-01-05 is a Friday, 2024-01-07 a Sunday, 2024-01-08 a Monday.
auto at(int day, int hour, int minute) -> Minutes {
  return to_minutes(CandleTime{2024, 1, day, hour, minute});
}

auto track_of(const std::vector<Minutes>& times) -> SeriesTrack {
  SeriesTrack track;
  for (const Minutes t : times) track.add(t);
  return track;
}

TEST(MinuteTime, RoundTripsAndWeekdays) {
  for (const CandleTime t :
       {CandleTime{1, 1, 1, 0, 0}, CandleTime{1969, 12, 31, 23, 59}, CandleTime{1970, 1, 1, 0, 0},
        CandleTime{2000, 2, 29, 12, 30}, CandleTime{9999, 12, 31, 23, 59}}) {
    EXPECT_EQ(from_minutes(to_minutes(t)), t);
  }
  EXPECT_EQ(iso_text(at(5, 9, 3)), "2024-01-05T09:03");
  EXPECT_EQ(weekday(at(5, 0, 0)), 4);  // Friday
  EXPECT_EQ(weekday(at(7, 23, 59)), 6);  // Sunday
  EXPECT_EQ(weekday(at(8, 0, 0)), 0);  // Monday
  EXPECT_EQ(weekday(to_minutes(CandleTime{1969, 12, 29, 0, 0})), 0);
}

TEST(MarketCalendar, ParsesOffsetsAndNames) {
  const struct {
    const char* text;
    std::optional<Minutes> minutes;
  } offsets[] = {
      {"0", 0},     {"+03:00", 180}, {"-5", -300},   {"+0530", 330}, {"-03:30", -210},
      {"+14", 840}, {"+14:00", 840}, {"+14:01", {}}, {"+15", {}},    {"3", {}},
      {"+3:5", {}}, {"+05:60", {}},  {"+", {}},      {"", {}},       {"+03:00x", {}},
      {"+123", {}}, {"UTC", {}},     {"-00:00", 0},
  };
  for (const auto& c : offsets) EXPECT_EQ(parse_utc_offset(c.text), c.minutes) << c.text;
  EXPECT_EQ(utc_offset_text(180), "+03:00");
  EXPECT_EQ(utc_offset_text(-330), "-05:30");
  EXPECT_EQ(utc_offset_text(0), "+00:00");
  for (const auto kind : {CalendarKind::all_week, CalendarKind::weekdays, CalendarKind::fx}) {
    EXPECT_EQ(parse_calendar(calendar_name(kind)), kind);
  }
  EXPECT_EQ(parse_calendar("FX"), std::nullopt);
}

TEST(MarketCalendar, ClosedTime) {
  using enum CalendarKind;
  const struct {
    CalendarKind kind;
    Minutes offset;
    Minutes time;
    std::optional<Minutes> reopens;
  } cases[] = {
      {fx, 0, at(5, 21, 59), {}},
      {fx, 0, at(5, 22, 0), at(7, 22, 0)},
      {fx, 0, at(7, 21, 59), at(7, 22, 0)},
      {fx, 0, at(7, 22, 0), {}},
      {fx, 180, at(6, 1, 0), at(8, 1, 0)},  // server time three hours ahead of UTC
      {fx, 180, at(6, 0, 59), {}},
      {fx, -300, at(5, 17, 0), at(7, 17, 0)},
      {weekdays, 0, at(5, 23, 59), {}},
      {weekdays, 0, at(6, 0, 0), at(8, 0, 0)},
      {weekdays, 120, at(6, 2, 0), at(8, 2, 0)},
      {weekdays, 120, at(6, 1, 59), {}},
      {all_week, 0, at(6, 12, 0), {}},
  };
  for (const auto& c : cases) {
    const MarketCalendar calendar{c.kind, c.offset};
    EXPECT_EQ(calendar.reopening(c.time), c.reopens)
        << calendar_name(c.kind) << " " << c.offset << " " << iso_text(c.time);
  }
}

TEST(SeriesTrack, StepIsTheMostCommonDifference) {
  const struct {
    const char* name;
    std::vector<Minutes> times;
    Minutes step;
  } cases[] = {
      {"empty", {}, 0},
      {"one", {10}, 0},
      {"repeats only", {10, 10, 10}, 0},
      {"minutes", {0, 1, 2, 3, 10, 11}, 1},
      {"hours with a hole", {0, 60, 120, 300, 360}, 60},
      {"tie goes to the smaller", {0, 5, 10, 25, 40}, 5},
      {"repeats ignored", {0, 1, 1, 2, 2, 3}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(track_of(c.times).step(), c.step) << c.name;
}

TEST(SeriesTrack, BreaksAfterManyRowsAndASmallerStepLater) {
  // Hourly rows first, then minute rows: the hourly stretch turns out to be
  // made of breaks once the minute step wins.
  std::vector<Minutes> times;
  for (Minutes h = 0; h < 10; ++h) times.push_back(h * 60);
  for (Minutes m = 601; m < 601 + 10'000; ++m) times.push_back(m);
  times.push_back(20'000);
  const SeriesTrack track = track_of(times);
  EXPECT_EQ(track.step(), 1);
  const auto breaks = track.breaks();
  ASSERT_EQ(breaks.size(), 11u);
  EXPECT_EQ(breaks.front().before, 0);
  EXPECT_EQ(breaks.front().after, 60);
  EXPECT_EQ(breaks.back().before, 10'600);
  EXPECT_EQ(breaks.back().after, 20'000);
}

struct GapCase {
  const char* name;
  CalendarKind kind;
  Minutes offset;
  std::vector<Minutes> times;
  std::vector<Gap> expected;
};

TEST(FindGaps, EachCalendarAndAnOffset) {
  using enum CalendarKind;
  using enum GapKind;
  const auto day = [](int d) { return to_minutes(CandleTime{2024, 1, d, 0, 0}); };
  const GapCase cases[] = {
      {"no gap", fx, 0, {at(5, 21, 58), at(5, 21, 59)}, {}},
      {"fx weekend",
       fx,
       0,
       {at(5, 21, 58), at(5, 21, 59), at(7, 22, 0)},
       {{at(5, 22, 0), at(7, 22, 0), 2880, closed}}},
      {"fx weekend in 24x7",
       all_week,
       0,
       {at(5, 21, 58), at(5, 21, 59), at(7, 22, 0)},
       {{at(5, 22, 0), at(7, 22, 0), 2880, trading}}},
      {"a bar missing before the close",
       fx,
       0,
       {at(5, 21, 57), at(5, 21, 58), at(7, 22, 0)},
       {{at(5, 21, 59), at(7, 22, 0), 2881, trading}}},
      {"a bar missing after the open",
       fx,
       0,
       {at(5, 21, 58), at(5, 21, 59), at(7, 22, 1)},
       {{at(5, 22, 0), at(7, 22, 1), 2881, trading}}},
      {"server time +02:00",
       fx,
       120,
       {at(5, 23, 58), at(5, 23, 59), at(8, 0, 0)},
       {{at(6, 0, 0), at(8, 0, 0), 2880, closed}}},
      {"the same in UTC",
       fx,
       0,
       {at(5, 23, 58), at(5, 23, 59), at(8, 0, 0)},
       {{at(6, 0, 0), at(8, 0, 0), 2880, trading}}},
      {"weekdays",
       weekdays,
       0,
       {at(5, 23, 58), at(5, 23, 59), at(8, 0, 0)},
       {{at(6, 0, 0), at(8, 0, 0), 2880, closed}}},
      {"weekdays at -05:00",
       weekdays,
       -300,
       {at(5, 18, 58), at(5, 18, 59), at(7, 19, 0)},
       {{at(5, 19, 0), at(7, 19, 0), 2880, closed}}},
      {"hourly bars",
       all_week,
       0,
       {at(5, 0, 0), at(5, 1, 0), at(5, 2, 0), at(5, 5, 0), at(5, 6, 0)},
       {{at(5, 3, 0), at(5, 5, 0), 2, trading}}},
      {"an off-step time",
       all_week,
       0,
       {at(5, 0, 0), at(5, 1, 0), at(5, 2, 0), at(5, 3, 30), at(5, 4, 30)},
       {{at(5, 3, 0), at(5, 3, 30), 1, trading}}},
      {"daily bars over a weekend, weekdays",
       weekdays,
       0,
       {day(3), day(4), day(5), day(8), day(9)},
       {{day(6), day(8), 2, closed}}},
      {"daily bars over a weekend, fx",
       fx,
       0,
       {day(3), day(4), day(5), day(8), day(9)},
       {{day(6), day(8), 2, closed}}},
      {"a missing Thursday",
       fx,
       0,
       {day(2), day(3), day(5), day(8), day(9)},
       {{day(4), day(5), 1, trading}, {day(6), day(8), 2, closed}}},
  };
  for (const auto& c : cases) {
    const SeriesTrack track = track_of(c.times);
    EXPECT_EQ(find_gaps(track.breaks(), track.step(), MarketCalendar{c.kind, c.offset}), c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace talvorin::report
