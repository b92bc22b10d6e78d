// The timeframes by name, the steps that can make them, the session's start
// in words, and the exact sum of volumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timeframe/session_clock.h"
#include "timeframe/timeframe.h"
#include "timeframe/volume_sum.h"

namespace talvorin::timeframe {
namespace {

TEST(Timeframe, Names) {
  struct Case {
    std::string text;
    std::string name;  // empty: refused
    std::int64_t minutes;
  };
  // Names are matched exactly: h1 and 1M differ from known names in case alone and are refused,
  // and so is 60m, though 1h has the same length. A month counts as 43,200 minutes, which is 30
  // days, whatever the calendar month.
  const Case cases[] = {
      {"1m", "1m", 1},     {"M1", "1m", 1},     {"M15", "15m", 15},    {"H1", "1h", 60},
      {"4h", "4h", 240},   {"H4", "4h", 240},   {"12h", "12h", 720},   {"D1", "1d", 1440},
      {"1w", "1w", 10080}, {"W1", "1w", 10080}, {"MN1", "1mo", 43200}, {"1mo", "1mo", 43200},
      {"7m", "", 0},       {"h1", "", 0},       {"1M", "", 0},         {"", "", 0},
      {"60m", "", 0},
  };
  for (const Case& c : cases) {
    const auto tf = parse_timeframe(c.text);
    // An empty name in the table expects a refusal, so one comparison covers both outcomes.
    ASSERT_EQ(tf.has_value(), !c.name.empty()) << c.text;
    if (!tf) continue;
    EXPECT_EQ(tf->name, c.name) << c.text;
    EXPECT_EQ(tf->minutes, c.minutes) << c.text;
  }
  // Every intraday timeframe divides a day.
  for (const TimeframeName& row : kTimeframeNames) {
    // A length that divides 1,440 fills a day with whole bars; 7 minutes would leave 5 over. Weeks
    // and months are longer than a day and are not held to this.
    if (row.span == Span::minutes) {
      EXPECT_EQ(1440 % row.minutes, 0) << row.name;
    }
  }
}

TEST(Timeframe, StepsThatFit) {
  struct Case {
    std::int64_t step;
    std::string timeframe;
    bool fits;
  };
  // A step fits when whole steps fill the bar: 7 leaves 1 of 15 and 45 leaves 15 of 60, and 60 is
  // longer than 5. Weeks do not fit a month, as they run across its ends. A step of 0, a timeframe
  // that could not be told, fits.
  const Case cases[] = {
      {1, "15m", true},    {5, "15m", true},    {7, "15m", false},     {60, "5m", false},
      {60, "4h", true},    {240, "1d", true},   {1440, "1d", true},    {1440, "1w", true},
      {10080, "1w", true}, {1440, "1mo", true}, {10080, "1mo", false}, {0, "1h", true},
      {45, "1h", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_fits(c.step, *parse_timeframe(c.timeframe)), c.fits)
        << c.step << " " << c.timeframe;
  }
}

TEST(Timeframe, VolumeSums) {
  struct Case {
    std::vector<std::string> terms;
    std::string sum;  // empty: not a number
  };
  // The sum keeps the most decimals of its terms, so 1.50 and 2 give 3.50. The long case needs 37
  // digits, far more than a double holds, and 0.1 with 0.2 would not come out as 0.3 in one
  // either.
  const Case cases[] = {
      {{"1.5", "2.25"}, "3.75"},
      {{"1.50", "2"}, "3.50"},
      {{"236", "534"}, "770"},
      {{" 7 ", "+3"}, "10"},
      {{"0.1", "0.2"}, "0.3"},
      {{"1e3", "0.5"}, "1000.5"},
      {{"-2.5", "1"}, "-1.5"},
      {{"9999999999999999999", "0.000000000000000001"}, "9999999999999999999.000000000000000001"},
      {{"1", "x"}, ""},
      {{"", "1"}, ""},
      {{"1.", "2"}, "3"},
      {{".5", "2"}, "2.5"},
  };
  for (const Case& c : cases) {
    VolumeSum sum;
    for (const std::string& term : c.terms) sum.add(term);
    std::string text;
    sum.append_text(text);
    EXPECT_EQ(sum.valid(), !c.sum.empty()) << c.sum;
    // A sum with a term that is no number appends nothing, so `text` stays empty like the table's
    // entry.
    EXPECT_EQ(text, c.sum);
  }
}

TEST(Timeframe, SessionStartInWords) {
  struct Case {
    report::CalendarKind calendar;
    std::string output;
    std::optional<std::int64_t> session_start;
    std::string text;
  };
  // With no start given, fx tells 17:00 in New York even when the output is on UTC, while weekdays
  // tells midnight on the output's clock. A given start is in minutes after midnight on the
  // output's clock: 9 * 60 + 30 = 570 is 09:30.
  const Case cases[] = {
      {report::CalendarKind::fx, "UTC", std::nullopt, "17:00 America/New_York"},
      {report::CalendarKind::fx, "Europe/Athens", 9 * 60 + 30, "09:30 Europe/Athens"},
      {report::CalendarKind::weekdays, "UTC", std::nullopt, "00:00 UTC"},
      {report::CalendarKind::all_week, "America/New_York+7", 22 * 60, "22:00 America/New_York+7"},
  };
  for (const Case& c : cases) {
    SessionSettings settings{
        *parse_timeframe("1h"), {c.calendar, {}, {}}, *TimeZone::parse(c.output), c.session_start};
    EXPECT_EQ(SessionClock(settings).start_text(), c.text);
  }
}

}  // namespace
}  // namespace talvorin::timeframe
