// The streaming merge against the in-memory reference with clocks: rows
// ordered by instant, shown on the output's clock, times the clock skips
// and rows shifted out of years 1 to 9999 passed over, the repeated hour
// taken in file order, the same output
// bytes, counts and audit calls from both, whatever the memory budget and the
// read blocks, with and without layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "clock/input_clock.h"
#include "clock/time_zone.h"
#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/row_by_row_audit.h"
#include "engine/support/engine_run.h"
#include "engine/support/recording_audit.h"
#include "merge/candle_layout.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::Result;
using testing::run;
using testing::RecordingAudit;
using testing::TempFolder;

// An EXPECT rather than an ASSERT, since an ASSERT returns nothing and cannot stand in a function
// with a result. A name that does not parse marks the test as failed, and the run goes on with a
// default TimeZone, so the failure that names the zone is the one to read first.
auto zone(const char* name) -> TimeZone {
  const std::optional<TimeZone> parsed = TimeZone::parse(name);
  EXPECT_TRUE(parsed.has_value()) << name;
  return parsed.value_or(TimeZone());
}

// Turns a case's layout name into the option the merge takes. "auto" sets the first member and
// leaves the layout empty; other names must be ones parse_layout accepts, and one it refuses fails
// the test and falls back to a default layout. An empty name is not meant to get here: options_for
// handles it.
auto layout(const char* name) -> InputLayout {
  // Made a std::string first, because == between two const char pointers would compare addresses
  // and not the characters.
  if (std::string(name) == "auto") return InputLayout{true, {}};
  const std::optional<CandleLayout> parsed = parse_layout(name);
  EXPECT_TRUE(parsed.has_value()) << name;
  return InputLayout{false, parsed.value_or(CandleLayout{})};
}

struct Input {
  const char* zone;
  const char* layout;  // "" for the default
  std::string text;
};

// One merge to run: its input files in queue order, each with its own clock and layout, and the
// clock the output is shown on. The name serves only the failure trace, so it is empty where
// Expected carries a name of its own.
struct Case {
  const char* name;
  std::vector<Input> inputs;
  const char* output_zone;
};

// Fills `clocks` and returns options that point to it, so the caller must keep `clocks` alive, and
// in place, for as long as the options are used.
auto options_for(const Case& c, MergeClocks& clocks) -> MergeOptions {
  MergeOptions options;
  clocks.inputs.clear();
  // One zone and one layout are added per input, so index i in both lists belongs to input i.
  // Leaving out the entry of an input with the default layout would shift the layouts of the
  // inputs after it.
  for (const Input& input : c.inputs) {
    clocks.inputs.push_back(zone(input.zone));
    options.layouts.push_back(*input.layout == '\0' ? InputLayout{} : layout(input.layout));
  }
  clocks.output = zone(c.output_zone);
  options.clocks = &clocks;
  return options;
}

// Europe/Athens in 2024: 03:00 to 04:00 skipped on 31 March, 03:00 to 04:00
// shown twice on 27 October (+03:00, then +02:00).
const std::string kAthensYear =
    "2024.03.31,02:59,a,1,2,3,4\n"
    "2024.03.31,03:30,b,1,2,3,4\n"
    "2024.03.31,04:00,c,1,2,3,4\n"
    "2024.10.27,03:30,d,1,2,3,4\n"
    "2024.10.27,03:59,e,1,2,3,4\n"
    "2024.10.27,03:00,f,1,2,3,4\n"
    "2024.10.27,03:30,g,1,2,3,4\n"
    "2024.10.27,04:00,h,1,2,3,4\n";

// Pins the reference merge to output written by hand. The streaming test below only compares the
// two merges with each other, so a mistake common to both would show up here alone.
TEST(ClockMerge, ReferencePlacesRowsByInstant) {
  // `records` holds the audit lines of the first input only. The "after" number in a skipped line
  // is the key of the row before it in UTC, whatever clocks the input and output use, and 0 when
  // no row came before: in the -01:00 case the row at 22:59 gives the key of 23:59.
  struct Expected {
    const char* name;
    Case merge;
    std::string output;
    std::vector<std::string> records;
  };
  // Worked by hand: Athens 03:30 on 27 October is first +03:00, so 00:30 UTC; once 03:00 follows
  // 03:59 the clock has gone back, and the next 03:30 is 01:30 UTC. In the fixed offset case a
  // (02:00 at +03:00) and c (23:00 UTC) are one instant, and the earlier input's row stays. A row
  // must fit years 1 to 9999 both as a UTC instant and as shown: 23:00 at -01:00 on the last day
  // is passed over although the output's clock could show it.
  const std::vector<Expected> cases = {
      {"both changes of a zone, shown in UTC",
       {"", {{"Europe/Athens", "", kAthensYear}}, "UTC"},
       "2024.03.31,00:59,a,1,2,3,4\r\n2024.03.31,01:00,c,1,2,3,4\r\n"
       "2024.10.27,00:30,d,1,2,3,4\r\n2024.10.27,00:59,e,1,2,3,4\r\n"
       "2024.10.27,01:00,f,1,2,3,4\r\n2024.10.27,01:30,g,1,2,3,4\r\n"
       "2024.10.27,02:00,h,1,2,3,4\r\n",
       {"skipped line 2 reason 3 fields 7 after " +
            std::to_string(CandleTime{2024, 3, 31, 0, 59}.key()),
        "read 216 bytes 8 records"}},
      {"a fixed offset, the output on the input's clock",
       {"",
        {{"+03:00", "", "2024.01.01,02:00,a,1,2,3,4\n2024.01.01,01:00,b,1,2,3,4\n"},
         {"UTC", "", "2023.12.31,23:00,c,1,2,3,4\n2023.12.31,22:30,d,1,2,3,4\n"}},
        "+03:00"},
       "2024.01.01,01:00,b,1,2,3,4\r\n2024.01.01,01:30,d,1,2,3,4\r\n"
       "2024.01.01,02:00,a,1,2,3,4\r\n",
       {"read 54 bytes 2 records"}},
      {"epoch seconds are instants",
       {"", {{"Asia/Tokyo", "epoch-s", "1704067200,1,2,3,4,5\n"}}, "Asia/Tokyo"},
       "2024.01.01,09:00,1,2,3,4,5\r\n",
       {"read 21 bytes 1 records"}},
      // Reason 4 is out_of_range: a row shifted out of years 1 to 9999.
      {"shown past year 9999",
       {"", {{"UTC", "", "9999.12.31,18:29,a,1,2,3,4\n9999.12.31,23:00,b,1,2,3,4\n"}}, "+05:30"},
       "9999.12.31,23:59,a,1,2,3,4\r\n",
       {"skipped line 2 reason 4 fields 7 after " +
            std::to_string(CandleTime{9999, 12, 31, 18, 29}.key()),
        "read 54 bytes 2 records"}},
      {"shown before year 1",
       {"", {{"+05:30", "", "0001.01.01,02:00,a,1,2,3,4\n0001.01.01,05:30,b,1,2,3,4\n"}}, "UTC"},
       "0001.01.01,00:00,b,1,2,3,4\r\n",
       {"skipped line 1 reason 4 fields 7 after 0", "read 54 bytes 2 records"}},
      {"an instant before year 1, the output on the input's clock",
       {"", {{"+05:30", "", "0001.01.01,05:29,a,1,2,3,4\n0001.01.01,05:30,b,1,2,3,4\n"}}, "+05:30"},
       "0001.01.01,05:30,b,1,2,3,4\r\n",
       {"skipped line 1 reason 4 fields 7 after 0", "read 54 bytes 2 records"}},
      {"an instant past year 9999, the output on the input's clock",
       {"", {{"-01:00", "", "9999.12.31,22:59,a,1,2,3,4\n9999.12.31,23:00,b,1,2,3,4\n"}}, "-01:00"},
       "9999.12.31,22:59,a,1,2,3,4\r\n",
       {"skipped line 2 reason 4 fields 7 after " +
            std::to_string(CandleTime{9999, 12, 31, 23, 59}.key()),
        "read 54 bytes 2 records"}},
      // 253402300740 is 9999-12-31 23:59 UTC, the last minute epoch times hold.
      {"epoch times shown past year 9999",
       {"", {{"UTC", "epoch-s", "253402300740,1,2,3,4,5\n"}}, "+00:01"},
       "",
       {"skipped line 1 reason 4 fields 7 after 0", "read 23 bytes 1 records"}},
      {"epoch milliseconds at the last minute, shown on UTC",
       {"", {{"UTC", "epoch-ms", "253402300740000,1,2,3,4,5\n"}}, "UTC"},
       "9999.12.31,23:59,1,2,3,4,5\r\n",
       {"read 26 bytes 1 records"}},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < c.merge.inputs.size(); ++i)
      inputs.push_back(folder.write("in" + std::to_string(i) + ".csv", c.merge.inputs[i].text));
    // Declared before the options, which keep a pointer to it.
    MergeClocks clocks;
    const MergeOptions options = options_for(c.merge, clocks);
    RecordingAudit audit(inputs.size());
    const Result result = run(run_reference_merge, inputs, folder.at("out.csv"), options, &audit);
    // Without an output there is nothing to compare, so an error here ends the whole test, later
    // cases included.
    ASSERT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(audit.per_input.front(), c.records);
  }
}

// Inputs without expected output, since the reference merge supplies it. The UTC rows meet New
// York's on purpose: 06:59 on 10 March is 01:59 at -05:00, and on 3 November 05:00 is the first
// 01:00 (-04:00) while 06:15 is the second 01:15 (-05:00).
auto cases() -> std::vector<Case> {
  // Rows around New York's changes in 2024 (10 March, 3 November), the
  // repeated hour gone through twice, back and forth.
  const std::string new_york =
      "2024.03.10,01:59,a,1,2,3,4\n2024.03.10,02:00,b,1,2,3,4\n2024.03.10,02:59,c,1,2,3,4\n"
      "2024.03.10,03:00,d,1,2,3,4\n2024.11.03,00:59,e,1,2,3,4\n2024.11.03,01:00,f,1,2,3,4\n"
      "2024.11.03,01:45,g,1,2,3,4\n2024.11.03,01:15,h,1,2,3,4\n2024.11.03,01:50,i,1,2,3,4\n"
      "2024.11.03,02:00,j,1,2,3,4\n2024.11.03,01:30,k,1,2,3,4\n2024.11.03,00:30,l,1,2,3,4\n"
      "2024.11.03,01:30,m,1,2,3,4\n";
  // The same instants in UTC, some of them: duplicates across inputs.
  const std::string utc =
      "2024.03.10,06:59,u,1,2,3,4\n2024.03.10,07:00,v,1,2,3,4\n2024.11.03,05:00,w,1,2,3,4\n"
      "2024.11.03,06:15,x,1,2,3,4\n2024.11.03,06:50,y,1,2,3,4\n";
  // 206 rows a day for two days. On 31 March the minutes 182 to 238, nine rows from 03:02 to
  // 03:58, fall in the hour Athens skips.
  std::string long_athens;
  for (int day = 30; day <= 31; ++day) {
    for (int minute = 0; minute < 1440; minute += 7) {
      char line[64];
      std::snprintf(line, sizeof line, "2024.03.%02d,%02d:%02d,r%d,1,2,3,4\n", day, minute / 60,
                    minute % 60, minute);
      long_athens += line;
    }
  }
  // The same 60 times written twice, 02:00 to 04:57, an hour on either side of the repeated one.
  // The second pass jumps back from 04:57 to 02:00, and p0 or p1 in a row tells which pass it came
  // from.
  std::string long_fold;
  for (int pass = 0; pass < 2; ++pass) {
    for (int minute = 120; minute < 300; minute += 3) {
      char line[64];
      std::snprintf(line, sizeof line, "2024.10.27,%02d:%02d,p%d,1,2,3,4\n", minute / 60,
                    minute % 60, pass);
      long_fold += line;
    }
  }
  // Several cases put one instant in different forms: 1711846740 is 00:59 UTC on 31 March 2024,
  // which is also 02:59 in Athens. The cases at the ends of the calendar sit a minute either side
  // of the limit: at +14:00, 13:59 on the first day is before year 1 in UTC and 14:00 is its first
  // minute.
  return {
      {"a fixed offset",
       {{"+03:00", "", "2024.01.01,02:00,a,1,2,3,4\n2024.01.01,01:00,b,1,2,3,4\n"},
        {"UTC", "", "2023.12.31,23:00,c,1,2,3,4\n2023.12.31,22:00,d,1,2,3,4\n"}},
       "UTC"},
      {"a zone across both changes", {{"Europe/Athens", "", kAthensYear}}, "UTC"},
      {"a zone across both changes, the output on its clock",
       {{"Europe/Athens", "", kAthensYear}, {"UTC", "", utc}},
       "Europe/Athens"},
      {"per-input zones",
       {{"America/New_York", "", new_york},
        {"UTC", "", utc},
        {"+05:30", "", "2024.03.10,12:29,z,1,2,3,4\n2024.11.03,11:45,q,1,2,3,4\n"},
        {"America/New_York+7", "", new_york}},
       "UTC"},
      {"another output zone",
       {{"America/New_York", "", new_york}, {"Europe/Athens", "", kAthensYear}},
       "Asia/Kolkata"},
      {"long files in a zone, shown on another",
       {{"Europe/Athens", "", long_athens + long_fold}, {"Europe/Athens", "", long_fold}},
       "America/New_York"},
      {"layouts on clocks",
       {{"Europe/Athens", "YYYY-MM-DD HH:MM:SS;",
         "2024-03-31 02:59:00;1;2;3;4;5\n2024-03-31 03:30:00;1;2;3;4;5\n"
         "2024-10-27 03:30:00;1;2;3;4;5\n2024-10-27 03:10:00;1;2;3;4;5\n"},
        {"America/New_York", "epoch-s", "1711846740,1,2,3,4,5\n1730000000,1,2,3,4,5\n"},
        {"Asia/Tokyo", "auto",
         "Date,Time,Open,High,Low,Close,Volume\n2024-10-27,09:59,1,2,3,4,5\n"
         "2024-10-27,09:00,1,2,3,4,5\n"},
        {"Europe/Athens", "", kAthensYear}},
       "Europe/Athens"},
      {"layouts, the output on UTC",
       {{"UTC", "epoch-ms", "1711846740000,1,2,3,4,5\n"},
        {"+02:00", "auto", "2024.03.31 02:59,1,2,3,4,5\n"}},
       "UTC"},
      // Athens left local mean time (+01:34:52) at 22:26:08 UTC on 27 July
      // 1916: a change at a fraction of a minute.
      {"a change of offset at a fraction of a minute",
       {{"Europe/Athens", "",
         "1916.07.27,23:59,a,1,2,3,4\n1916.07.28,00:00,b,1,2,3,4\n1916.07.28,00:01,c,1,2,3,4\n"
         "1916.07.28,00:00,d,1,2,3,4\n1916.07.28,00:30,e,1,2,3,4\n"},
        {"UTC", "", "1916.07.27,22:25,f,1,2,3,4\n1916.07.27,22:26,g,1,2,3,4\n"}},
       "UTC"},
      {"rows shifted out of the four-digit years, at both ends",
       {{"UTC", "",
         "0001.01.01,00:00,a,1,2,3,4\n9999.12.31,18:29,b,1,2,3,4\n9999.12.31,18:30,c,1,2,3,4\n"},
        {"+05:30", "",
         "0001.01.01,02:00,d,1,2,3,4\n0001.01.01,05:30,e,1,2,3,4\n9999.12.31,23:59,f,1,2,3,4\n"},
        {"Asia/Kolkata", "",
         "0001.01.02,00:00,g,1,2,3,4\n0001.01.01,04:00,h,1,2,3,4\n9999.12.31,23:59,i,1,2,3,4\n"},
        {"UTC", "epoch-s", "253402280000,1,2,3,4,5\n253402300740,1,2,3,4,5\n"},
        {"+05:30", "epoch-ms", "253402280000000,1,2,3,4,5\n253402300740000,1,2,3,4,5\n"}},
       "+05:30"},
      {"rows shifted out of the four-digit years, shown in UTC",
       {{"+14:00", "",
         "0001.01.01,13:59,a,1,2,3,4\n0001.01.01,14:00,b,1,2,3,4\n9999.12.31,23:59,c,1,2,3,4\n"},
        {"-12:00", "", "9999.12.31,11:59,d,1,2,3,4\n9999.12.31,12:00,e,1,2,3,4\n"},
        {"UTC", "epoch-s", "253402300740,1,2,3,4,5\n"}},
       "UTC"},
      {"dates at the ends of the calendar",
       {{"+14:00", "", "0001.01.01,00:00,a,1,2,3,4\n9999.12.31,23:59,b,1,2,3,4\n"},
        {"-12:00", "", "9999.12.31,23:00,c,1,2,3,4\n0001.01.01,05:00,d,1,2,3,4\n"}},
       "UTC"},
  };
}

struct Reading {
  std::size_t budget;
  std::size_t block;
};

// Runs one case under one memory budget and block size in a folder of its own, so no file of an
// earlier run can be taken for this one's output. The comparison is left to expect_as_reference.
void expect_same(const Case& c, const Reading& reading) {
  TempFolder folder;
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < c.inputs.size(); ++i)
    inputs.push_back(folder.write("in" + std::to_string(i) + ".csv", c.inputs[i].text));
  MergeClocks clocks;
  MergeOptions options = options_for(c, clocks);
  options.memory_budget = reading.budget;
  options.read_block = reading.block;
  testing::expect_as_reference(inputs, folder, options);
}

// The case with CR LF line ends: rows in output form, which are shown on
// the output's clock where they stand in the block read.
auto with_crlf(Case c) -> Case {
  // `c` is a copy, so the caller's case keeps its LF text. The texts hold no CR beforehand; one
  // that did would end up with two.
  for (Input& input : c.inputs) {
    std::string text;
    for (const char ch : input.text) text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    input.text = std::move(text);
  }
  return c;
}

TEST(ClockMerge, StreamingGivesWhatTheReferenceGives) {
  // The small budgets press the streaming merge to work in pieces, and a block of 3 is far shorter
  // than a row, so that rows are cut between reads. With 12 cases and two line ends this makes 72
  // comparisons.
  const Reading readings[] = {{MergeOptions::kDefaultMemoryBudget, 0}, {200, 0}, {1, 3}};
  for (const Case& plain : cases()) {
    for (const bool crlf : {false, true}) {
      const Case c = crlf ? with_crlf(plain) : plain;
      for (const Reading& reading : readings) {
        // Every combination fails at the same place in expect_same, so the trace is what tells
        // them apart.
        SCOPED_TRACE(std::string(c.name) + (crlf ? ", CR LF" : "") + ", budget " +
                     std::to_string(reading.budget) + ", block " + std::to_string(reading.block));
        expect_same(c, reading);
      }
    }
  }
}

}  // namespace
}  // namespace talvorin
