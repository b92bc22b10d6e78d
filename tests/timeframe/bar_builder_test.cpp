// Where bars begin and end on the session's clock, around its changes; and
// the streaming bar builder against the reference resampler over rows that
// cross the changes of New York's and Europe's clocks, for every timeframe,
// calendar and session start.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "support/temp_folder.h"
#include "timeframe/bar_builder.h"
#include "timeframe/reference_bars.h"

namespace talvorin::timeframe {
namespace {

using report::CalendarKind;

// "2024.03.10 12:00" as minutes.
auto at(const std::string& text) -> Minutes {
  // The date is the first ten characters and the time starts after the space at index 10. The
  // parse result is dereferenced unchecked, so the text must be a valid date and time.
  return report::to_minutes(*parse_candle_time(text.substr(0, 10), text.substr(11)));
}

// One zone text serves both the calendar and the output clock, and both it and `tf` must parse.
// Without a session_start the calendar decides where the day begins, for fx at 17:00 in New York.
auto settings_of(const std::string& tf, CalendarKind calendar, const std::string& output,
                 std::optional<Minutes> session_start = std::nullopt) -> SessionSettings {
  return {*parse_timeframe(tf),
          {calendar, *TimeZone::parse(output), {}},
          *TimeZone::parse(output),
          session_start};
}

TEST(BarBuilder, WindowsOnTheSessionsClock) {
  struct Case {
    std::string name;
    SessionSettings settings;
    std::string instant;
    std::string start;
    std::string end;
    std::string stamp;
  };
  // Instant, start and end are UTC; the stamp is on the output clock. The fx day of 10 March runs
  // from 17:00 New York winter time, 22:00 UTC, to 17:00 summer time, 21:00 UTC, hence 23 hours.
  // On New York+7 the repeated hour's bar runs from 01:00 summer time, 05:00 UTC, to 02:00 winter
  // time, 07:00 UTC, and is stamped 01:00 + 7 hours = 08:00.
  const Case cases[] = {
      {"the trading day New York changes clocks is 23 hours",
       settings_of("1d", CalendarKind::fx, "UTC"), "2024.03.10 12:00", "2024.03.09 22:00",
       "2024.03.10 21:00", "2024.03.10 00:00"},
      {"the 4-hour bar that holds the spring change is 3 hours",
       settings_of("4h", CalendarKind::fx, "UTC"), "2024.03.10 07:30", "2024.03.10 06:00",
       "2024.03.10 09:00", "2024.03.10 06:00"},
      {"the hour New York skips ends its 1-hour bar at the change",
       settings_of("1h", CalendarKind::fx, "UTC"), "2024.03.10 06:30", "2024.03.10 06:00",
       "2024.03.10 07:00", "2024.03.10 06:00"},
      {"the 4-hour bar that holds the autumn change is 5 hours",
       settings_of("4h", CalendarKind::fx, "UTC"), "2024.11.03 06:30", "2024.11.03 05:00",
       "2024.11.03 10:00", "2024.11.03 05:00"},
      {"the repeated hour is one 2-hour bar, on New York+7",
       settings_of("1h", CalendarKind::fx, "America/New_York+7"), "2024.11.03 06:30",
       "2024.11.03 05:00", "2024.11.03 07:00", "2024.11.03 08:00"},
      {"Europe's change moves no boundary of the FX day",
       settings_of("1d", CalendarKind::fx, "Europe/Athens"), "2024.03.31 12:00", "2024.03.30 21:00",
       "2024.03.31 21:00", "2024.03.31 00:00"},
      {"a week under weekdays starts Monday 00:00",
       settings_of("1w", CalendarKind::weekdays, "UTC"), "2024.01.03 10:00", "2024.01.01 00:00",
       "2024.01.08 00:00", "2024.01.01 00:00"},
      {"a week under fx is told by its first open day", settings_of("1w", CalendarKind::fx, "UTC"),
       "2024.01.03 10:00", "2023.12.31 22:00", "2024.01.07 22:00", "2024.01.02 00:00"},
      {"a month under fx holds the trading days of the month",
       settings_of("1mo", CalendarKind::fx, "UTC"), "2024.09.01 22:00", "2024.08.31 21:00",
       "2024.09.30 21:00", "2024.09.02 00:00"},
      {"--session-start 09:30 on Athens, the day Athens changes clocks",
       settings_of("1d", CalendarKind::weekdays, "Europe/Athens", 9 * 60 + 30), "2024.03.31 08:00",
       "2024.03.31 06:30", "2024.04.01 06:30", "2024.03.31 00:00"},
      {"--session-start 22:00 names the day for its close",
       settings_of("1d", CalendarKind::all_week, "UTC", 22 * 60), "2024.05.06 23:00",
       "2024.05.06 22:00", "2024.05.07 22:00", "2024.05.07 00:00"},
  };
  for (const Case& c : cases) {
    const BarWindow expected{at(c.start), at(c.end), at(c.stamp)};
    EXPECT_EQ(SessionClock(c.settings).window_of(at(c.instant)), expected) << c.name;
    // The window must not depend on the constructor's second argument, so the same expectation
    // holds with it false.
    EXPECT_EQ(SessionClock(c.settings, false).window_of(at(c.instant)), expected) << c.name;
  }
}

// Rows of 1-minute bars with gaps, instants as the merge's keys give them.
auto random_rows(std::mt19937& random, Minutes from, Minutes to) -> std::vector<ReferenceRow> {
  std::vector<ReferenceRow> rows;
  std::uniform_int_distribution<int> gap(0, 99);
  std::uniform_int_distribution<int> price(0, 99999);
  const std::vector<std::string> volumes = {"1", "2.5", "0.25", "10", "x", "3"};
  for (Minutes t = from; t < to; ++t) {
    // One draw settles the whole shape of a minute: below 30 it has no row, 99 jumps ahead, 98 and
    // 99 widen the choice of volumes, and multiples of 7 get an extra field.
    const int g = gap(random);
    if (g < 30) continue;
    // The row is written at the later minute, which can lie up to 399 minutes past `to`. As t only
    // grows, the rows stay in ascending order.
    if (g == 99) t += 400;  // a longer gap now and then
    std::string text;
    const CandleTime time = report::from_minutes(t);
    char date[32];
    std::snprintf(date, sizeof date, "%04d.%02d.%02d,%02d:%02d", time.year, time.month, time.day,
                  time.hour, time.minute);
    text = date;
    // The drawn number runs from 10000 to 109999, so prices have five or six decimals: 1.10000 and
    // 1.100000 can both occur. The four are drawn independently, so a high may lie below its low.
    for (int field = 0; field < 4; ++field) text += ",1." + std::to_string(10000 + price(random));
    // Below 98 only the first four volumes can come up; 98 and 99 can also pick "x", which is not
    // a number.
    text += "," + volumes[std::size_t(price(random)) % (g < 98 ? 4 : volumes.size())];
    if (g % 7 == 0) text += ",extra";
    rows.push_back({t, std::move(text)});
  }
  return rows;
}

auto streamed(const std::vector<ReferenceRow>& rows, const SessionSettings& settings,
              bool complete_only, const testing::TempFolder& folder) -> ReferenceBars {
  BarBuilder builder(settings, complete_only);
  OutputFile out;
  const std::string path = folder.at("bars.csv");
  EXPECT_FALSE(out.open(path).has_value());
  builder.start(&out);
  std::string bytes;
  for (const ReferenceRow& row : rows) {
    bytes = row.text + "\r\n";
    builder.on_take(MergeRow{report::from_minutes(row.instant).key(), 0, 1, bytes});
    builder.flush();  // the row's bytes change for the next one
  }
  // The order matters: finish ends the builder's output before the commit, and the file is read
  // back and the counts taken only after both.
  EXPECT_FALSE(builder.finish().has_value());
  EXPECT_FALSE(out.commit().has_value());
  return {testing::read_bytes(path), builder.counts()};
}

TEST(BarBuilder, StreamingAgreesWithTheReference) {
  struct Case {
    std::string name;
    CalendarKind calendar;
    std::string output;
    std::optional<Minutes> session_start;
  };
  const Case cases[] = {
      {"fx on UTC", CalendarKind::fx, "UTC", std::nullopt},
      {"fx on New York+7", CalendarKind::fx, "America/New_York+7", std::nullopt},
      {"fx on Athens", CalendarKind::fx, "Europe/Athens", std::nullopt},
      {"weekdays on London", CalendarKind::weekdays, "Europe/London", std::nullopt},
      {"24x7 from 09:30 on New York", CalendarKind::all_week, "America/New_York", 9 * 60 + 30},
      {"fx from 22:00 on Sydney", CalendarKind::fx, "Australia/Sydney", 22 * 60},
  };
  const testing::TempFolder folder;
  // A fixed seed, so that a failing case comes up again with the same rows on the same library.
  std::mt19937 random(7);
  // Both changes of each clock in 2024: March and October to November.
  std::vector<ReferenceRow> rows =
      random_rows(random, at("2024.03.07 00:00"), at("2024.04.03 00:00"));
  // Appended after the spring rows, so the instants still ascend, with a gap of months between.
  // The two ranges hold New York's changes, 10 March and 3 November, and Europe's, 31 March and 27
  // October.
  for (ReferenceRow& row : random_rows(random, at("2024.10.24 00:00"), at("2024.11.07 00:00")))
    rows.push_back(std::move(row));
  for (const Case& c : cases) {
    for (const TimeframeName& tf : kTimeframeNames) {
      const SessionSettings settings =
          settings_of(std::string(tf.name), c.calendar, c.output, c.session_start);
      for (const bool complete_only : {false, true}) {
        const ReferenceBars expected = reference_bars(rows, settings, complete_only);
        const ReferenceBars got = streamed(rows, settings, complete_only, folder);
        // Two empty outputs would agree and prove nothing, so the reference must write something
        // when complete_only is false. With it true an empty result is accepted.
        EXPECT_TRUE(complete_only || !expected.bytes.empty()) << c.name << " " << tf.name;
        EXPECT_EQ(got.bytes, expected.bytes) << c.name << " " << tf.name;
        EXPECT_EQ(got.counts, expected.counts) << c.name << " " << tf.name;
      }
    }
  }
}

}  // namespace
}  // namespace talvorin::timeframe
