// The series' step, its breaks, the market calendars on instants, and how
// many of a gap's bars lie in open time.
#include "report/gaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/market_calendar.h"
#include "report/minute_time.h"

namespace talvorin::report {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in Gap's own namespace.
// Inside the unnamed one below it would not be found, and failures would not print gaps in this
// form.
void PrintTo(const Gap& gap, std::ostream* out) {
  *out << iso_text(gap.start) << ".." << iso_text(gap.end) << " " << gap.missing << " ("
       << gap.open_bars << " open)" << (gap.kind == GapKind::closed ? " closed" : " trading");
}

namespace {

// 2024-01-05 is a Friday, 2024-01-07 a Sunday, 2024-01-08 a Monday.
auto at(int day, int hour, int minute) -> Minutes {
  return to_minutes(CandleTime{2024, 1, day, hour, minute});
}

// Adds the times in the order given. The tables here list them in ascending order, some with
// repeats.
auto track_of(const std::vector<Minutes>& times) -> SeriesTrack {
  SeriesTrack track;
  for (const Minutes t : times) track.add(t);
  return track;
}

TEST(MinuteTime, RoundTripsAndWeekdays) {
  // Minutes are counted from the start of 1970, so 1969-12-31 23:59 is -1 and the year 1 lies far
  // below zero; both must come back unchanged. 2000-02-29 is the leap day of a century year.
  for (const CandleTime t :
       {CandleTime{1, 1, 1, 0, 0}, CandleTime{1969, 12, 31, 23, 59}, CandleTime{1970, 1, 1, 0, 0},
        CandleTime{2000, 2, 29, 12, 30}, CandleTime{9999, 12, 31, 23, 59}}) {
    EXPECT_EQ(from_minutes(to_minutes(t)), t);
  }
  EXPECT_EQ(iso_text(at(5, 9, 3)), "2024-01-05T09:03");
  // Days of the week count from Monday as 0 to Sunday as 6.
  EXPECT_EQ(weekday(at(5, 0, 0)), 4);  // Friday
  EXPECT_EQ(weekday(at(7, 23, 59)), 6);  // Sunday
  EXPECT_EQ(weekday(at(8, 0, 0)), 0);  // Monday
  // Three days before the start of 1970, so the count is negative, and the answer must still be
  // Monday's 0.
  EXPECT_EQ(weekday(to_minutes(CandleTime{1969, 12, 29, 0, 0})), 0);
}

TEST(MarketCalendar, ParsesOffsetsAndNames) {
  const struct {
    const char* text;
    // Empty where the text is refused. A sign is required except for a plain "0", hours may have
    // one digit but minutes need two, and "+14:00" is the last offset accepted upwards. "+0530" is
    // 5 * 60 + 30 = 330.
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
  // Zero is written with a plus sign, although "-00:00" is read as zero too.
  EXPECT_EQ(utc_offset_text(0), "+00:00");
  for (const auto kind : {CalendarKind::all_week, CalendarKind::weekdays, CalendarKind::fx}) {
    // A calendar's name must lead back to the same calendar. Names are matched by case, so "FX"
    // below is none.
    EXPECT_EQ(parse_calendar(calendar_name(kind)), kind);
  }
  EXPECT_EQ(parse_calendar("FX"), std::nullopt);
}

// Takes names such as "Europe/Athens" as well as offsets such as "-05:00". A name that does not
// parse gives a default TimeZone.
auto zone(const char* name) -> TimeZone { return TimeZone::parse(name).value_or(TimeZone()); }

// The text must be laid out as "2024.01.05 21:59": ten characters of date, one that is skipped,
// then the time. It is taken as UTC, and no zone is applied.
auto utc(const char* text) -> Minutes {
  const auto time = parse_candle_time(std::string_view(text, 10), std::string_view(text + 11));
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns one. A text that does not parse fails the test, which goes on with a default
  // time.
  EXPECT_TRUE(time) << text;
  return to_minutes(time.value_or(CandleTime{}));
}

// Instants in UTC on each side of each calendar's edges, in the weeks when
// the US and the EU switch to and from summer time on different dates.
TEST(MarketCalendar, OpenAtInstants) {
  using enum CalendarKind;
  // Most rows come in pairs a minute apart, so each edge is fixed to the minute, and the minute of
  // the edge already has the new state. The fx week turns at 17:00 in New York, which is 22:00 UTC
  // in winter and 21:00 in summer.
  const struct {
    CalendarKind kind;
    // The zone matters for weekdays, whose days are those of its clock. Athens is at +02:00 on
    // Friday 29 March, so Saturday starts at 22:00 UTC; by the end of Sunday it is at +03:00, and
    // Monday starts at 21:00 UTC.
    const char* zone;
    const char* instant;
    bool open;
  } cases[] = {
      {fx, "UTC", "2024.01.05 21:59", true},  // New York in winter: closes 22:00 UTC
      {fx, "UTC", "2024.01.05 22:00", false},
      {fx, "UTC", "2024.01.07 21:59", false},
      {fx, "UTC", "2024.01.07 22:00", true},
      {fx, "UTC", "2024.03.08 21:59", true},
      {fx, "UTC", "2024.03.08 22:00", false},
      {fx, "UTC", "2024.03.15 20:59", true},  // the US in summer time, the EU not yet
      {fx, "UTC", "2024.03.15 21:00", false},
      {fx, "UTC", "2024.03.17 20:59", false},
      {fx, "UTC", "2024.03.17 21:00", true},
      {fx, "Europe/Athens", "2024.03.17 21:00", true},  // whatever the files' clock
      {fx, "UTC", "2024.11.01 20:59", true},  // the EU back in winter time, the US not yet
      {fx, "UTC", "2024.11.01 21:00", false},
      {fx, "UTC", "2024.11.08 21:59", true},
      {fx, "UTC", "2024.11.08 22:00", false},
      {fx, "UTC", "2024.12.24 21:59", true},  // 25 December: 17:00 the evening before on
      {fx, "UTC", "2024.12.24 22:00", false},
      {fx, "UTC", "2024.12.25 21:59", false},
      {fx, "UTC", "2024.12.25 22:00", true},
      {fx, "UTC", "2024.12.31 22:00", false},  // 1 January
      {fx, "UTC", "2025.01.01 22:00", true},
      {weekdays, "Europe/Athens", "2024.03.29 21:59", true},  // Friday 23:59 in Athens
      {weekdays, "Europe/Athens", "2024.03.29 22:00", false},
      {weekdays, "Europe/Athens", "2024.03.31 20:59", false},  // Sunday 23:59, summer time
      {weekdays, "Europe/Athens", "2024.03.31 21:00", true},
      {weekdays, "UTC", "2024.01.06 00:00", false},
      {weekdays, "UTC", "2024.01.08 00:00", true},
      {all_week, "UTC", "2024.01.06 12:00", true},
      {all_week, "UTC", "2024.12.25 12:00", true},
  };
  for (const auto& c : cases) {
    // The empty list is the holidays. 25 December and 1 January close fx without being listed,
    // while all_week stays open on 25 December.
    const MarketCalendar calendar{c.kind, zone(c.zone), {}};
    MarketHours hours(calendar);
    EXPECT_EQ(hours.state_at(utc(c.instant)).open, c.open)
        << calendar_name(c.kind) << " " << c.zone << " " << c.instant;
  }
}

TEST(MarketCalendar, HolidaysCloseTradingDays) {
  std::vector<std::int64_t> days;
  // No value means the text was read; otherwise the result is the error. Comments, blank lines and
  // a carriage return are passed over, and 4 July, given twice, is kept once, which leaves two
  // days.
  EXPECT_EQ(read_holidays("# US\n2024-07-04\n\n2024-05-27  # Memorial Day\r\n2024-07-04\n", days),
            std::nullopt);
  EXPECT_EQ(days.size(), 2u);
  // A holiday in fx runs from 17:00 in New York the evening before to 17:00 on the day, here 21:00
  // to 21:00 UTC. In the other calendars it runs from midnight to midnight. 27 May 2024 is a
  // Monday, so only the list closes it for weekdays.
  const struct {
    CalendarKind kind;
    const char* instant;
    bool open;
  } cases[] = {
      {CalendarKind::fx, "2024.07.03 20:59", true},  // 17:00 New York the evening before
      {CalendarKind::fx, "2024.07.03 21:00", false},
      {CalendarKind::fx, "2024.07.04 20:59", false},
      {CalendarKind::fx, "2024.07.04 21:00", true},
      {CalendarKind::all_week, "2024.07.03 23:59", true},  // the day on the inputs' clock
      {CalendarKind::all_week, "2024.07.04 00:00", false},
      {CalendarKind::all_week, "2024.07.05 00:00", true},
      {CalendarKind::weekdays, "2024.05.27 12:00", false},
  };
  for (const auto& c : cases) {
    const MarketCalendar calendar{c.kind, TimeZone(), days};
    MarketHours hours(calendar);
    EXPECT_EQ(hours.state_at(utc(c.instant)).open, c.open)
        << calendar_name(c.kind) << " " << c.instant;
  }
  // Errors count lines from 1 and quote the text. Wrong separators, missing padding and a day the
  // month does not have get the same words.
  const struct {
    const char* text;
    std::string error;
  } bad[] = {
      {"2024-07-04\n2024-7-4\n", "line 2: \"2024-7-4\" is not a date (YYYY-MM-DD)"},
      {"2024-02-30", "line 1: \"2024-02-30\" is not a date (YYYY-MM-DD)"},
      {"2024.07.04", "line 1: \"2024.07.04\" is not a date (YYYY-MM-DD)"},
  };
  for (const auto& c : bad) EXPECT_EQ(read_holidays(c.text, days), c.error) << c.text;
}

TEST(SeriesTrack, StepIsTheMostCommonDifference) {
  const struct {
    const char* name;
    std::vector<Minutes> times;
    // Zero when no two times differ. With {0, 5, 10, 25, 40} the differences 5 and 15 come twice
    // each, and the smaller one is taken.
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
  // Ten times from 0 to 540, which makes nine differences of 60.
  for (Minutes h = 0; h < 10; ++h) times.push_back(h * 60);
  // Ten thousand times from 601 to 10,600. The first is 61 after the last hourly row, so that
  // difference is a break as well.
  for (Minutes m = 601; m < 601 + 10'000; ++m) times.push_back(m);
  times.push_back(20'000);
  const SeriesTrack track = track_of(times);
  EXPECT_EQ(track.step(), 1);
  const auto breaks = track.breaks();
  // Nine hourly differences, the one from 540 to 601 and the one from 10,600 to 20,000 make 11.
  // ASSERT stops the test here, as front and back need a list that is not empty.
  ASSERT_EQ(breaks.size(), 11u);
  EXPECT_EQ(breaks.front().before, 0);
  EXPECT_EQ(breaks.front().after, 60);
  EXPECT_EQ(breaks.back().before, 10'600);
  EXPECT_EQ(breaks.back().after, 20'000);
}

struct GapCase {
  const char* name;
  CalendarKind kind;
  const char* zone;
  std::vector<Minutes> times;
  std::vector<Gap> expected;
};

// Builds an expected gap: start is the first missing bar, end the next bar that is there. One open
// bar is enough to make it a trading gap, and the closed bars are the missing ones less the open
// ones.
auto gap(Minutes start, Minutes end, std::uint64_t missing, std::uint64_t open) -> Gap {
  return {start,          end, missing, open > 0 ? GapKind::trading : GapKind::closed, open,
          missing - open, 0,   {}};
}

TEST(FindGaps, OpenAndClosedBarsOfEachCalendar) {
  using enum CalendarKind;
  const auto day = [](int d) { return to_minutes(CandleTime{2024, 1, d, 0, 0}); };
  // Bars are counted by the step from start up to, but not including, end. Friday 20:00 to Sunday
  // 22:00 is 50 hours or 3000 minutes, of which the 120 before the close are open. In the off-step
  // case only 03:00 is missing: the next hourly bar would come after 03:30.
  const GapCase cases[] = {
      {"no gap", fx, "UTC", {at(5, 21, 58), at(5, 21, 59)}, {}},
      {"fx weekend",
       fx,
       "UTC",
       {at(5, 21, 58), at(5, 21, 59), at(7, 22, 0)},
       {gap(at(5, 22, 0), at(7, 22, 0), 2880, 0)}},
      {"fx weekend in 24x7",
       all_week,
       "UTC",
       {at(5, 21, 58), at(5, 21, 59), at(7, 22, 0)},
       {gap(at(5, 22, 0), at(7, 22, 0), 2880, 2880)}},
      {"a bar missing before the close",
       fx,
       "UTC",
       {at(5, 21, 57), at(5, 21, 58), at(7, 22, 0)},
       {gap(at(5, 21, 59), at(7, 22, 0), 2881, 1)}},
      {"a bar missing after the open",
       fx,
       "UTC",
       {at(5, 21, 58), at(5, 21, 59), at(7, 22, 1)},
       {gap(at(5, 22, 0), at(7, 22, 1), 2881, 1)}},
      {"an outage from Friday 20:00 to the close",
       fx,
       "UTC",
       {at(5, 19, 58), at(5, 19, 59), at(7, 22, 0)},
       {gap(at(5, 20, 0), at(7, 22, 0), 3000, 120)}},
      {"the weekend of summer time in New York",
       fx,
       "Europe/Athens",
       {utc("2024.07.12 20:58"), utc("2024.07.12 20:59"), utc("2024.07.14 21:00")},
       {gap(utc("2024.07.12 21:00"), utc("2024.07.14 21:00"), 2880, 0)}},
      {"a UTC weekend in fx",
       fx,
       "UTC",
       {at(5, 23, 58), at(5, 23, 59), at(8, 0, 0)},
       {gap(at(6, 0, 0), at(8, 0, 0), 2880, 120)}},
      {"weekdays",
       weekdays,
       "UTC",
       {at(5, 23, 58), at(5, 23, 59), at(8, 0, 0)},
       {gap(at(6, 0, 0), at(8, 0, 0), 2880, 0)}},
      {"weekdays at -05:00",
       weekdays,
       "-05:00",
       {at(6, 4, 58), at(6, 4, 59), at(8, 5, 0)},
       {gap(at(6, 5, 0), at(8, 5, 0), 2880, 0)}},
      {"hourly bars",
       all_week,
       "UTC",
       {at(5, 0, 0), at(5, 1, 0), at(5, 2, 0), at(5, 5, 0), at(5, 6, 0)},
       {gap(at(5, 3, 0), at(5, 5, 0), 2, 2)}},
      {"an off-step time",
       all_week,
       "UTC",
       {at(5, 0, 0), at(5, 1, 0), at(5, 2, 0), at(5, 3, 30), at(5, 4, 30)},
       {gap(at(5, 3, 0), at(5, 3, 30), 1, 1)}},
      {"daily bars over a weekend, weekdays",
       weekdays,
       "UTC",
       {day(3), day(4), day(5), day(8), day(9)},
       {gap(day(6), day(8), 2, 0)}},
      {"daily bars over a weekend, fx",
       fx,
       "UTC",
       {day(3), day(4), day(5), day(8), day(9)},
       {gap(day(6), day(8), 2, 0)}},
      {"a missing Thursday",
       fx,
       "UTC",
       {day(2), day(3), day(5), day(8), day(9)},
       {gap(day(4), day(5), 1, 1), gap(day(6), day(8), 2, 0)}},
  };
  for (const auto& c : cases) {
    const SeriesTrack track = track_of(c.times);
    const MarketCalendar calendar{c.kind, zone(c.zone), {}};
    // Step and breaks are asked for after the last time is in, since a later row can still change
    // which step is the most common and so what counts as a break. No clock is passed, so days
    // here are 1440 minutes.
    EXPECT_EQ(find_gaps(track.breaks(), track.step(), calendar), c.expected) << c.name;
  }
}

// Daily bars at one time of day on the output's clock: the autumn's 25-hour
// day and the spring's 23-hour one are days like any other, and missing days
// are counted as days; shorter steps stay on instants (the repeated hour has
// bars of its own).
TEST(FindGaps, DaysOnTheOutputsClock) {
  using enum CalendarKind;
  struct Case {
    const char* name;
    CalendarKind kind;
    std::vector<Minutes> times;
    std::vector<Gap> expected;
  };
  // Noon in Athens is 09:00 UTC in summer and 10:00 in winter. From 25 October 09:00 to 29 October
  // 10:00 is 97 hours, an hour more than four days of 24; on the clock it is four days, so three
  // bars are missing, not four. In the repeated hour 00:00 and 01:00 UTC are both 03:00 in Athens,
  // and each has its own bar.
  const Case cases[] = {
      {"daily at 12:00 Athens across the autumn change",
       all_week,
       {utc("2024.10.25 09:00"), utc("2024.10.26 09:00"), utc("2024.10.27 10:00"),
        utc("2024.10.28 10:00"), utc("2024.10.29 10:00")},
       {}},
      {"daily at 12:00 Athens across the spring change",
       all_week,
       {utc("2024.03.29 10:00"), utc("2024.03.30 10:00"), utc("2024.03.31 09:00"),
        utc("2024.04.01 09:00"), utc("2024.04.02 09:00")},
       {}},
      {"three days missing across the autumn change",
       all_week,
       {utc("2024.10.23 09:00"), utc("2024.10.24 09:00"), utc("2024.10.25 09:00"),
        utc("2024.10.29 10:00"), utc("2024.10.30 10:00")},
       {gap(utc("2024.10.26 09:00"), utc("2024.10.29 10:00"), 3, 3)}},
      {"two days missing across the spring change",
       all_week,
       {utc("2024.03.27 10:00"), utc("2024.03.28 10:00"), utc("2024.03.29 10:00"),
        utc("2024.04.01 09:00"), utc("2024.04.02 09:00")},
       {gap(utc("2024.03.30 10:00"), utc("2024.04.01 09:00"), 2, 2)}},
      {"hourly bars through the repeated hour",
       all_week,
       {utc("2024.10.26 23:00"), utc("2024.10.27 00:00"), utc("2024.10.27 01:00"),
        utc("2024.10.27 02:00"), utc("2024.10.27 03:00")},
       {}},
      {"hourly bars, the repeated hour's second pass missing",
       all_week,
       {utc("2024.10.26 23:00"), utc("2024.10.27 00:00"), utc("2024.10.27 02:00"),
        utc("2024.10.27 03:00"), utc("2024.10.27 04:00")},
       {gap(utc("2024.10.27 01:00"), utc("2024.10.27 02:00"), 1, 1)}},
      {"three days missing across the autumn change, fx: Saturday and Sunday noon closed",
       fx,
       {utc("2024.10.23 09:00"), utc("2024.10.24 09:00"), utc("2024.10.25 09:00"),
        utc("2024.10.29 10:00"), utc("2024.10.30 10:00")},
       {gap(utc("2024.10.26 09:00"), utc("2024.10.29 10:00"), 3, 1)}},
  };
  const TimeZone athens = zone("Europe/Athens");
  for (const auto& c : cases) {
    const MarketCalendar calendar{c.kind, athens, {}};
    const SeriesTrack track = track_of(c.times);
    // The last argument is what puts daily steps on the clock of Athens. The calendar's own zone
    // does not do that; it serves to tell open time from closed.
    EXPECT_EQ(find_gaps(track.breaks(), track.step(), calendar, &athens), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace talvorin::report
