// An input's clock over rows in either time order: the repeated hour told
// apart by the way the file runs, where a file turns, and offsets found for
// rows that jump about.
#include "clock/input_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "clock/time_zone.h"
#include "merge/candle_time.h"

namespace talvorin {
namespace {

auto zone(const char* name) -> TimeZone {
  auto parsed = TimeZone::parse(name);
  EXPECT_TRUE(parsed) << name;
  return parsed.value_or(TimeZone());
}

auto text(const CandleTime& t) -> std::string {
  char out[32];
  std::snprintf(out, sizeof out, "%04d.%02d.%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return out;
}

auto utc_minute(int year, int month, int day, int hour, int minute) -> ZoneMinutes {
  return minutes_since_epoch(CandleTime{year, month, day, hour, minute});
}

// The rows of a file, placed in file order, as UTC times ("skipped" for a
// time the clock skips).
auto placed_in_order(const TimeZone& clock, const std::vector<CandleTime>& rows)
    -> std::vector<std::string> {
  const TimeZone utc;
  InputClock placed(clock, &utc);
  std::vector<std::string> got;
  for (const CandleTime& row : rows) {
    if (!placed.place(row)) {
      got.emplace_back("skipped");
      continue;
    }
    EXPECT_EQ(time_of_key(placed.key()), placed.shown());
    got.push_back(text(placed.shown()));
  }
  return got;
}

// Newest first, the repeated hour's rows come on the second pass until the
// file's time goes forward within it.
TEST(InputClock, NewestFirstAcrossTheAutumnSwitch) {
  struct Case {
    const char* name;
    const char* zone;
    std::vector<CandleTime> rows;
    std::vector<std::string> utc;
  };
  const std::vector<Case> cases = {
      {"the repeated hour twice",
       "Europe/Athens",
       {{2024, 10, 27, 4, 0},
        {2024, 10, 27, 3, 59},
        {2024, 10, 27, 3, 0},
        {2024, 10, 27, 3, 59},
        {2024, 10, 27, 3, 0},
        {2024, 10, 27, 2, 59}},
       {"2024.10.27 02:00", "2024.10.27 01:59", "2024.10.27 01:00", "2024.10.27 00:59",
        "2024.10.27 00:00", "2024.10.26 23:59"}},
      {"the repeated hour once",
       "America/New_York",
       {{2024, 11, 3, 2, 0}, {2024, 11, 3, 1, 30}, {2024, 11, 3, 0, 59}},
       {"2024.11.03 07:00", "2024.11.03 06:30", "2024.11.03 04:59"}},
      {"a row repeated before the way is known",
       "Europe/Athens",
       {{2024, 10, 27, 4, 0}, {2024, 10, 27, 4, 0}, {2024, 10, 27, 3, 59}, {2024, 10, 27, 3, 58}},
       {"2024.10.27 02:00", "2024.10.27 02:00", "2024.10.27 01:59", "2024.10.27 01:58"}},
      {"the way found on the first row of the hour",
       "Europe/Athens",
       {{2024, 10, 27, 3, 30}, {2024, 10, 27, 3, 29}, {2024, 10, 27, 3, 0}, {2024, 10, 27, 3, 59}},
       {"2024.10.27 00:30", "2024.10.27 01:29", "2024.10.27 01:00", "2024.10.27 00:59"}},
      {"a time that does not exist, then the way",
       "Europe/Athens",
       {{2024, 3, 31, 3, 30}, {2024, 3, 31, 2, 59}, {2024, 3, 31, 2, 58}},
       {"skipped", "2024.03.31 00:59", "2024.03.31 00:58"}},
  };
  for (const Case& c : cases) EXPECT_EQ(placed_in_order(zone(c.zone), c.rows), c.utc) << c.name;
}

// Every minute of four hours around the autumn switch, either way: every
// row gets an instant of its own, the same ones both ways.
TEST(InputClock, BothOrdersOfTheAutumnSwitchGiveEveryInstant) {
  struct Case {
    const char* zone;
    ZoneMinutes first;  // UTC
  };
  const std::vector<Case> cases = {
      {"Europe/Athens", utc_minute(2024, 10, 26, 23, 0)},
      {"America/New_York", utc_minute(2024, 11, 3, 4, 0)},
      {"Australia/Lord_Howe", utc_minute(2024, 4, 6, 13, 0)},  // half an hour repeated
  };
  constexpr ZoneMinutes kRows = 240;
  for (const Case& c : cases) {
    const TimeZone clock = zone(c.zone);
    std::vector<CandleTime> rows;
    std::vector<std::string> instants;
    for (ZoneMinutes at = c.first; at < c.first + kRows; ++at) {
      rows.push_back(time_from_minutes(at + clock.offset_at(at)));
      instants.push_back(text(time_from_minutes(at)));
    }
    EXPECT_EQ(placed_in_order(clock, rows), instants) << c.zone << ", oldest first";
    std::reverse(rows.begin(), rows.end());
    std::reverse(instants.begin(), instants.end());
    EXPECT_EQ(placed_in_order(clock, rows), instants) << c.zone << ", newest first";
  }
}

// The way a file runs is that of its first step that changes the time; it
// turns where its rows first take kTurnSteps steps against it, one after
// another. Rows are minutes after a start, on lines 1, 2, ...
TEST(InputClock, FindsTheWayAFileRunsAndWhereItTurns) {
  struct Case {
    const char* name;
    std::vector<int> minutes;
    bool newest_first;
    std::optional<std::uint64_t> turn;
  };
  const auto run = [](int from, int to) {
    std::vector<int> minutes;
    for (int m = from; m != to; m += from < to ? 1 : -1) minutes.push_back(m);
    return minutes;
  };
  const auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"one row", {5}, false, std::nullopt},
      {"oldest first", run(0, 100), false, std::nullopt},
      {"newest first", run(100, 0), true, std::nullopt},
      {"repeated rows before the first step back", {7, 7, 7, 6, 5}, true, std::nullopt},
      {"oldest first, then newest first", join(run(0, 50), run(200, 100)), false, 51},
      {"newest first, then oldest first", join(run(50, 0), run(100, 200)), true, 50},
      {"one odd row", join(join(run(0, 50), {3}), run(50, 100)), false, std::nullopt},
      {"16 rows the other way", join(join(run(0, 50), run(80, 64)), run(100, 150)), false,
       std::nullopt},
      {"17 rows the other way", join(join(run(0, 50), run(80, 63)), run(100, 150)), false, 51},
      {"the other way with repeated rows", join(join(run(0, 50), {49, 49}), run(48, 30)), false,
       52},
      {"a stride through the rows",
       [] {
         std::vector<int> minutes(300);
         for (int i = 0; i < 300; ++i) minutes[i] = i * 7 % 300;
         return minutes;
       }(),
       false, std::nullopt},
  };
  const TimeZone clock = zone("Europe/Athens");
  const ZoneMinutes start = utc_minute(2024, 6, 1, 0, 0);
  for (const Case& c : cases) {
    InputClock placed(clock, nullptr);
    std::uint64_t line = 0;
    for (const int minute : c.minutes) placed.place(time_from_minutes(start + minute), ++line);
    EXPECT_EQ(placed.newest_first(), c.newest_first) << c.name;
    EXPECT_EQ(placed.turn(), c.turn) << c.name;
  }
}

// Rows that jump about over years (every 211th minute of eight years, taken
// in a stride through them) find the zone's own offsets, on the input's
// clock and on the output's, wherever the output's clock is another.
TEST(InputClock, RowsInAnyOrderAgreeWithThePlainAnswer) {
  struct Case {
    const char* input;
    const char* output;
  };
  const std::vector<Case> cases = {
      {"Europe/Athens", "UTC"},
      {"America/New_York", "Europe/London"},
      {"Australia/Lord_Howe", "America/Sao_Paulo"},
      {"UTC", "America/New_York+7"},
      {"-03:30", "Europe/Athens"},
  };
  const ZoneMinutes begin = utc_minute(2018, 1, 1, 0, 0);
  const ZoneMinutes end = utc_minute(2026, 1, 1, 0, 0);
  const ZoneMinutes count = (end - begin) / 211;
  for (const Case& c : cases) {
    const TimeZone input = zone(c.input);
    const TimeZone output = zone(c.output);
    InputClock placed(input, &output);
    int mismatches = 0;
    for (ZoneMinutes i = 0; i < count && mismatches < 5; ++i) {
      const CandleTime time = time_from_minutes(begin + (i * 7919 % count) * 211);
      // In a repeated hour the pass follows the file's way: left out here.
      if (input.instants_of(minutes_since_epoch(time)).count == 2) continue;
      const auto plain = InputClock::place_by_reference(input, time, false);
      const bool ok = placed.place(time);
      const auto shown = [&](const CandleTime& instant) {
        const ZoneMinutes at = minutes_since_epoch(instant);
        return time_from_minutes(at + output.offset_at(at));
      };
      if (ok != plain.has_value() ||
          (ok && (placed.key() != plain->key() || placed.shown() != shown(*plain)))) {
        ADD_FAILURE() << c.input << " " << text(time);
        ++mismatches;
      }
    }
  }
}

}  // namespace
}  // namespace talvorin
