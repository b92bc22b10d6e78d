// The warnings talvorin-merge prints for inputs that need a look, from what
// the audit heard of their records.
#include "cli/input_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "clock/input_clock.h"
#include "clock/time_zone.h"
#include "merge/candle_layout.h"

#include "report/merge_audit_report.h"

namespace talvorin::cli {
namespace {

using report::AuditCollector;
using report::InputAudit;

// The warnings for one file of `records` records, of which those on
// `short_lines` had too few fields and those on `bad_date_lines` no date.
auto warnings_for(std::uint64_t records, const std::vector<std::uint64_t>& short_lines,
                  const std::vector<std::uint64_t>& bad_date_lines) -> std::string {
  const std::vector<std::string> inputs = {"in.csv"};
  // Fed by hand in place of a merge: the skips first, then the total, then the warnings are made
  // from what was collected.
  AuditCollector audit(inputs, false);
  const std::vector<std::string_view> short_fields = {"a", "b", "c"};
  // Seven fields, enough for a row, so the dashes in the date are what is reported.
  const std::vector<std::string_view> bad_fields = {"2024-07-01", "00:00", "1", "2", "3", "4", "5"};
  std::size_t s = 0;
  std::size_t b = 0;
  // Merges the two lists so that skips are reported by rising line, as a reader going down the
  // file would meet them. Both lists must be in ascending order: {70} and {1, 20} are reported as
  // 1, 20, 70.
  while (s < short_lines.size() || b < bad_date_lines.size()) {
    // The end of bad_date_lines is tested first, so it is not indexed past its last entry. When
    // short_lines has run out, the second half fails and the other branch takes a date line, which
    // the loop condition says is still there.
    if (b == bad_date_lines.size() ||
        (s < short_lines.size() && short_lines[s] < bad_date_lines[b])) {
      audit.on_skipped(0, {short_lines[s++], SkipReason::too_few_fields, short_fields});
    } else {
      audit.on_skipped(0, {bad_date_lines[b++], SkipReason::bad_datetime, bad_fields});
    }
  }
  audit.on_input_read(0, 1000, records);
  std::string text;
  // Joined into one text, so "" stands for no warning and an unexpected second warning breaks the
  // comparison.
  for (const auto& line : input_warnings(audit.inputs())) text += line;
  return text;
}

// Consecutive line numbers from first: lines(2, 180) is 2 to 181. A count of 0 gives an empty
// list.
auto lines(std::uint64_t first, std::uint64_t count) -> std::vector<std::uint64_t> {
  std::vector<std::uint64_t> result;
  for (std::uint64_t i = 0; i < count; ++i) result.push_back(first + i);
  return result;
}

TEST(InputWarnings, WhenAFileNeedsALook) {
  const std::string date_reason = "date \"2024-07-01\" is not YYYY.MM.DD";
  const struct {
    const char* name;
    std::string warning;
  } cases[] = {
      {"all used", warnings_for(100, {}, {})},
      {"a header only", warnings_for(100, {}, {1})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.warning, "") << c.name;
  // An input without records has a wording of its own instead of "0 of 0".
  EXPECT_EQ(warnings_for(0, {}, {}), "talvorin-merge: warning: in.csv: no records\n");
  // Any record after line 1, however few.
  EXPECT_EQ(
      warnings_for(100, {50}, {}),
      "talvorin-merge: warning: in.csv: 1 of 100 records skipped (line 50: 3 fields, fewer than 7)\n");
  EXPECT_EQ(
      warnings_for(101, {50}, {1}),
      "talvorin-merge: warning: in.csv: 2 of 101 records skipped (line 1: " + date_reason + ")\n");
  EXPECT_EQ(warnings_for(32'940, {}, lines(2, 180)),
            "talvorin-merge: warning: in.csv: 180 of 32,940 records skipped (line 2: " +
                date_reason + ")\n");
  EXPECT_EQ(
      warnings_for(100, {50, 60}, {}),
      "talvorin-merge: warning: in.csv: 2 of 100 records skipped (line 50: 3 fields, fewer than 7)\n");
  // The count adds up the reasons, two bad dates and one short record, while the cited line is the
  // lowest of them, whatever its reason.
  EXPECT_EQ(
      warnings_for(100, {70}, {1, 20}),
      "talvorin-merge: warning: in.csv: 3 of 100 records skipped (line 1: " + date_reason + ")\n");
  // When no record is left the wording turns from "skipped" to "0 of N records used".
  EXPECT_EQ(
      warnings_for(44'640, {}, lines(1, 44'640)),
      "talvorin-merge: warning: in.csv: 0 of 44,640 records used (line 1: " + date_reason + ")\n");
  EXPECT_EQ(warnings_for(1, {}, {1}),
            "talvorin-merge: warning: in.csv: 0 of 1 records used (line 1: " + date_reason + ")\n");
  // Line 1 of short fields without a digit is taken for a header.
  EXPECT_EQ(
      warnings_for(3, {1, 2, 3}, {}),
      "talvorin-merge: warning: in.csv: 0 of 3 records used (line 2: 3 fields, fewer than 7)\n");
}

// Rows skipped by the clock: a time it skips, or one shifted out of years
// 1 to 9999, named with the input's clock.
TEST(InputWarnings, RowsSkippedByTheClock) {
  struct Case {
    const char* name;
    std::uint64_t records;
    // Line and reason of each skip, in the order they are reported, which is by rising line.
    std::vector<std::pair<std::uint64_t, SkipReason>> skipped;
    std::string expected;
  };
  // The reasons are handed to the collector, not worked out from the row: 23:00 on 9999.12.31 at
  // +05:30 is 17:30 UTC, still within the years, and a fixed offset skips no hour. What is tested
  // is the count, the cited line and the wording.
  const std::string out_of_range =
      "the time in +05:30 falls outside years 0001 to 9999 when shifted";
  const std::vector<Case> cases = {
      {"the only row shifted out of the years",
       1,
       {{1, SkipReason::out_of_range}},
       "talvorin-merge: warning: in.csv: 0 of 1 records used (line 1: " + out_of_range + ")\n"},
      {"the last row shifted out of the years",
       3,
       {{3, SkipReason::out_of_range}},
       "talvorin-merge: warning: in.csv: 1 of 3 records skipped (line 3: " + out_of_range + ")\n"},
      {"a row the clock skips comes first",
       4,
       {{2, SkipReason::nonexistent_time}, {4, SkipReason::out_of_range}},
       "talvorin-merge: warning: in.csv: 2 of 4 records skipped (line 2: time \"23:00\" does not "
       "exist in +05:30 (clocks go forward))\n"},
  };
  const std::vector<std::string> inputs = {"in.csv"};
  const std::vector<std::string_view> fields = {"9999.12.31", "23:00", "1", "2", "3", "4", "5"};
  MergeClocks clocks;
  // One clock for the one input. Its name, as parsed, is what the reasons print.
  clocks.inputs.push_back(TimeZone::parse("+05:30").value());
  clocks.output = TimeZone();
  for (const Case& c : cases) {
    AuditCollector audit(inputs, false);
    // Given before the skips, whose reasons name the input's zone.
    audit.set_clocks(clocks);
    for (const auto& [line, reason] : c.skipped) audit.on_skipped(0, {line, reason, fields});
    audit.on_input_read(0, 1000, c.records);
    std::string text;
    for (const auto& line : input_warnings(audit.inputs())) text += line;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

// Line 1 alike for every reason: a record there that may be a header (its
// fields 1 and 2 no date and time) is passed over quietly, one whose date
// and time were read is a row, warned of as on any other line. Each case
// twice: alone on line 1 of 100 records, and with the same on line 2.
TEST(InputWarnings, LineOneForEveryReason) {
  struct Case {
    const char* name;
    SkipReason reason;
    std::vector<std::string_view> fields;
    std::string alone;  // the warning, after "talvorin-merge: warning: in.csv: "
    std::string with_line_two;
  };
  // These four tails bring the bracket that closes "(line N: " with them, so the cases below add
  // nothing after them.
  const std::string header_date = "date \"Date\" is not YYYY.MM.DD)";
  const std::string off_minute = "\"2024.01.01 00:00:30\" is not on a whole minute)";
  const std::string nonexistent =
      "time \"03:30\" does not exist in Europe/Athens (clocks go forward))";
  const std::string out_of_range =
      "the time in Europe/Athens falls outside years 0001 to 9999 when shifted)";
  const std::vector<Case> cases = {
      {"a header of too few fields",
       SkipReason::too_few_fields,
       {"Date", "Time"},
       "",
       "2 of 100 records skipped (line 2: 2 fields, fewer than 7)"},
      {"a row of too few fields",
       SkipReason::too_few_fields,
       {"2024.01.01", "00:00", "1"},
       "",
       "2 of 100 records skipped (line 1: 3 fields, fewer than 7)"},
      {"a header of column names",
       SkipReason::bad_datetime,
       {"Date", "Time", "Open", "High", "Low", "Close", "Volume"},
       "",
       "2 of 100 records skipped (line 2: " + header_date},
      {"a row of another date form",
       SkipReason::bad_datetime,
       {"2024-07-01", "00:00", "1", "2", "3", "4", "5"},
       "",
       "2 of 100 records skipped (line 1: date \"2024-07-01\" is not YYYY.MM.DD)"},
      {"a row off the minute",
       SkipReason::off_minute,
       {"2024.01.01 00:00:30", "1", "2", "3", "4", "5"},
       "1 of 100 records skipped (line 1: " + off_minute,
       "2 of 100 records skipped (line 1: " + off_minute},
      {"a row at a time the clock skips",
       SkipReason::nonexistent_time,
       {"2024.03.31", "03:30", "1", "2", "3", "4", "5"},
       "1 of 100 records skipped (line 1: " + nonexistent,
       "2 of 100 records skipped (line 1: " + nonexistent},
      {"a row shifted out of the years",
       SkipReason::out_of_range,
       {"9999.12.31", "23:00", "1", "2", "3", "4", "5"},
       "1 of 100 records skipped (line 1: " + out_of_range,
       "2 of 100 records skipped (line 1: " + out_of_range},
  };
  const std::vector<std::string> inputs = {"in.csv"};
  // The off-minute row holds date and time to the second in one field, so it has six fields and
  // needs a layout that reads seconds.
  const CandleLayout seconds = parse_layout("YYYY.MM.DD HH:MM:SS").value();
  MergeClocks clocks;
  clocks.inputs.push_back(TimeZone::parse("Europe/Athens").value());
  // Input and output share one zone, so the zone named in a reason is the same whichever side it
  // is taken from.
  clocks.output = clocks.inputs.front();
  for (const Case& c : cases) {
    for (const bool line_two : {false, true}) {
      AuditCollector audit(inputs, false);
      audit.set_clocks(clocks);
      // The other cases pass null, and their reasons speak of YYYY.MM.DD and of seven fields.
      const CandleLayout* layout = c.reason == SkipReason::off_minute ? &seconds : nullptr;
      audit.on_skipped(0, {1, c.reason, c.fields, layout});
      if (line_two) audit.on_skipped(0, {2, c.reason, c.fields, layout});
      audit.on_input_read(0, 1000, 100);
      std::string text;
      for (const auto& line : input_warnings(audit.inputs())) text += line;
      const std::string& warning = line_two ? c.with_line_two : c.alone;
      // The prefix and the line end are added only to an expected warning; an empty one must match
      // a text with nothing in it.
      EXPECT_EQ(text, warning.empty() ? "" : "talvorin-merge: warning: in.csv: " + warning + "\n")
          << c.name << (line_two ? ", with line 2" : "");
    }
  }
}

// A file on a clock whose rows changed direction, either way.
TEST(InputWarnings, AFileThatTurns) {
  struct Case {
    const char* name;
    // The last line in the first direction, printed without commas, unlike the record counts. 0
    // marks the case in which no turn is reported.
    std::uint64_t line;
    // The direction before the turn, which is also the one a repeated hour is read in for the
    // whole file.
    bool newest_first;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no turn", 0, false, ""},
      {"oldest first, then newest", 120, false,
       "talvorin-merge: warning: in.csv: its rows run oldest first up to line 120, then newest "
       "first; a repeated hour (clocks go back) is read oldest first throughout\n"},
      {"newest first, then oldest", 1'000'000, true,
       "talvorin-merge: warning: in.csv: its rows run newest first up to line 1000000, then "
       "oldest first; a repeated hour (clocks go back) is read newest first throughout\n"},
  };
  const std::vector<std::string> inputs = {"in.csv"};
  for (const Case& c : cases) {
    AuditCollector audit(inputs, false);
    if (c.line != 0) audit.on_turn(0, c.line, c.newest_first);
    audit.on_input_read(0, 1000, 100);
    std::string text;
    for (const auto& line : input_warnings(audit.inputs())) text += line;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST(InputWarnings, ControlCharactersInNamesArePrintedEscaped) {
  InputAudit input;
  // Control characters are printed as a backslash and three octal digits: ESC is 27, written \033,
  // and the line feed is 10, written \012. Left raw, the first would colour a terminal and the
  // second would split the warning in two.
  input.path = "a\x1b[31mb\n.csv";
  input.records = 1;
  input.skipped[0].count = 1;
  input.skipped[0].first_line = 1;
  input.cited_skip_line = 1;
  input.cited_skip_reason = "x";
  const auto lines = input_warnings({input});
  // An assertion that ends the test, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1U);
  const std::string expected = "talvorin-merge: warning: a\\033[31mb\\012.csv: ";
  // Only the start up to the name is compared, so the wording of the reason is free here.
  EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
}

}  // namespace
}  // namespace talvorin::cli
