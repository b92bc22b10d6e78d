// Inputs on a clock in either time order: a file written newest first keeps
// every row across the autumn change, as the same file oldest first does,
// in the streaming merge and in the reference alike; a file that changes
// direction is told to the audit once, by both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock/input_clock.h"
#include "clock/time_zone.h"
#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/support/engine_run.h"
#include "engine/support/recording_audit.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::RecordingAudit;
using testing::Result;
using testing::run;
using testing::streaming;
using testing::TempFolder;

auto zone(const char* name) -> TimeZone {
  const std::optional<TimeZone> parsed = TimeZone::parse(name);
  EXPECT_TRUE(parsed.has_value()) << name;
  return parsed.value_or(TimeZone());
}

auto utc_minute(int year, int month, int day, int hour, int minute) -> ZoneMinutes {
  return minutes_since_epoch(CandleTime{year, month, day, hour, minute});
}

// One row per instant of `instants` (UTC minutes), stamped on `clock`, its
// prices telling the instants apart.
auto rows_on(const TimeZone& clock, const std::vector<ZoneMinutes>& instants,
             const char* line_end = "\n") -> std::string {
  std::string text;
  for (const ZoneMinutes at : instants) {
    append_canonical_time(text, time_from_minutes(at + clock.offset_at(at)));
    text += "," + std::to_string(at % 100'000) + ",1,2,3,4" + line_end;
  }
  return text;
}

auto minutes_from(ZoneMinutes first, ZoneMinutes count) -> std::vector<ZoneMinutes> {
  std::vector<ZoneMinutes> instants;
  for (ZoneMinutes at = first; at < first + count; ++at) instants.push_back(at);
  return instants;
}

struct Reading {
  std::size_t budget;
  std::size_t block;
};
constexpr Reading kReadings[] = {{MergeOptions::kDefaultMemoryBudget, 0}, {200, 0}, {1, 3}};

// Both merges of the one input `text` on `clock`, shown in UTC: the same
// output, counts and audit calls; the reference's result.
auto merge_both(const std::string& text, const TimeZone& clock, const Reading& reading,
                RecordingAudit& audit) -> Result {
  TempFolder folder;
  const std::vector<std::string> inputs = {folder.write("in.csv", text)};
  MergeClocks clocks{{clock}, TimeZone()};
  MergeOptions options;
  options.clocks = &clocks;
  options.memory_budget = reading.budget;
  options.read_block = reading.block;
  RecordingAudit stream_audit(1);
  Result reference = run(run_reference_merge, inputs, folder.at("reference.csv"), options, &audit);
  const Result stream = run(streaming, inputs, folder.at("stream.csv"), options, &stream_audit);
  EXPECT_EQ(reference.error, std::nullopt);
  EXPECT_EQ(stream.error, std::nullopt);
  EXPECT_EQ(stream.output, reference.output);
  EXPECT_EQ(stream.summary.merged, reference.summary.merged);
  EXPECT_EQ(stream.summary.dupes, reference.summary.dupes);
  EXPECT_EQ(stream_audit.rows, audit.rows);
  EXPECT_EQ(stream_audit.per_input, audit.per_input);
  return reference;
}

// 300 minutes around the autumn change, oldest first and newest first: all
// 300 rows, in instant order, the same output.
TEST(FileDirection, EitherOrderKeepsEveryRowAcrossTheAutumnChange) {
  struct Case {
    const char* zone;
    ZoneMinutes first;  // UTC
  };
  const std::vector<Case> cases = {
      {"Europe/Athens", utc_minute(2024, 10, 26, 23, 0)},
      {"America/New_York", utc_minute(2024, 11, 3, 3, 30)},
  };
  for (const Case& c : cases) {
    const TimeZone clock = zone(c.zone);
    std::vector<ZoneMinutes> instants = minutes_from(c.first, 300);
    const std::string expected = rows_on(TimeZone(), instants, "\r\n");
    const std::string oldest_first = rows_on(clock, instants);
    std::reverse(instants.begin(), instants.end());
    const std::string newest_first = rows_on(clock, instants);
    for (const std::string* text : {&oldest_first, &newest_first}) {
      for (const Reading& reading : kReadings) {
        SCOPED_TRACE(std::string(c.zone) + (text == &oldest_first ? ", oldest" : ", newest") +
                     " first, budget " + std::to_string(reading.budget) + ", block " +
                     std::to_string(reading.block));
        RecordingAudit audit(1);
        const Result result = merge_both(*text, clock, reading, audit);
        EXPECT_EQ(result.output, expected);
        EXPECT_EQ(result.summary.merged, 300U);
        EXPECT_EQ(result.summary.dupes, 0U);
      }
    }
  }
}

// Where a file turns is told to the audit before its end, by both merges;
// a few rows out of place are no turn.
TEST(FileDirection, ATurnIsToldToTheAudit) {
  struct Case {
    const char* name;
    std::vector<ZoneMinutes> instants;  // minutes after the start
    std::vector<std::string> records;
  };
  const auto run_of = [](ZoneMinutes from, ZoneMinutes to) {
    std::vector<ZoneMinutes> minutes;
    for (ZoneMinutes m = from; m != to; m += from < to ? 1 : -1) minutes.push_back(m);
    return minutes;
  };
  const auto join = [](std::vector<ZoneMinutes> a, const std::vector<ZoneMinutes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"oldest first, then newest first",
       join(run_of(0, 50), run_of(200, 150)),
       {"turn after line 51 oldest first", "read 3100 bytes 100 records"}},
      {"newest first, then oldest first",
       join(run_of(100, 50), run_of(200, 250)),
       {"turn after line 50 newest first", "read 3100 bytes 100 records"}},
      {"a few rows out of place",
       join(join(run_of(0, 50), run_of(80, 70)), run_of(100, 140)),
       {"read 3100 bytes 100 records"}},
  };
  const TimeZone clock = zone("Europe/Athens");
  const ZoneMinutes start = utc_minute(2024, 6, 3, 0, 0);
  for (const Case& c : cases) {
    std::vector<ZoneMinutes> instants;
    for (const ZoneMinutes m : c.instants) instants.push_back(start + m);
    for (const Reading& reading : kReadings) {
      SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(reading.budget));
      RecordingAudit audit(1);
      merge_both(rows_on(clock, instants), clock, reading, audit);
      EXPECT_EQ(audit.per_input.front(), c.records);
    }
  }
}

}  // namespace
}  // namespace talvorin
