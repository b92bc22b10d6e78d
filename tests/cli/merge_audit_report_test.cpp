// What the audit makes of records and rows: skip reasons in words, identical
// against conflicting duplicates, and the warnings for inputs.
#include "cli/merge_audit_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/input_warnings.h"

namespace talvorin::cli {
namespace {

TEST(SkipReasonText, SaysWhatIsWrong) {
  using enum SkipReason;
  // For too few fields the text gives the count, with "field" in the singular for one. For a bad
  // date and time it blames the date first and turns to the time when the date is good, as with
  // "10:00:00". A date must exist in the calendar, so 2023.02.29 fails. A quoted value is cut
  // after 40 characters: the 43-character one loses "xyz" and gains an ellipsis.
  const struct {
    SkipReason reason;
    std::vector<std::string_view> fields;
    const char* text;
  } cases[] = {
      {too_few_fields, {"a"}, "1 field, fewer than 7"},
      {too_few_fields, {"2024.01.02", "10:00", "1", "2", "3", "4"}, "6 fields, fewer than 7"},
      {bad_datetime,
       {"2024-07-01", "00:00", "", "", "", "", ""},
       "date \"2024-07-01\" is not YYYY.MM.DD"},
      {bad_datetime, {"Date", "Time", "", "", "", "", ""}, "date \"Date\" is not YYYY.MM.DD"},
      {bad_datetime,
       {"2023.02.29", "00:00", "", "", "", "", ""},
       "date \"2023.02.29\" is not YYYY.MM.DD"},
      {bad_datetime,
       {"2024.01.02", "10:00:00", "", "", "", "", ""},
       "time \"10:00:00\" is not HH:MM"},
      {bad_datetime,
       {"2024.01.02 10:00", "1.1", "", "", "", "", ""},
       "date \"2024.01.02 10:00\" is not YYYY.MM.DD"},
      {bad_datetime,
       {std::string_view("0123456789012345678901234567890123456789xyz"), "0:00", "", "", "", "",
        ""},
       "date \"0123456789012345678901234567890123456789…\" is not YYYY.MM.DD"},
  };
  for (const auto& c : cases) {
    const SkippedRecord record{2, c.reason, c.fields};
    EXPECT_EQ(skip_reason_text(record), c.text);
  }
}

TEST(FieldsAfterTime, QuoteAware) {
  // Commas and line breaks inside quotes belong to the field, and a doubled quote does not close
  // it. In the fourth row the date is "x"",y" and the time is "10:00"",", which leaves 1 and its
  // empty fields. A row that ends with its time leaves nothing.
  const struct {
    const char* row;
    const char* rest;
  } cases[] = {
      {"2024.01.02,10:00,1,2,3,4,5", "1,2,3,4,5"},
      {"2024.01.02,10:00,\"a,b\",2,,,", "\"a,b\",2,,,"},
      {"\"\n2024.01.02\",10:00,1,2,3,4,5", "1,2,3,4,5"},
      {"\"x\"\",y\",\"10:00\"\",\",1,,,,", "1,,,,"},
      {"2024.01.02,10:00", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fields_after_time(c.row), c.rest) << c.row;
}

// Identical duplicates differ at most in how the date and time are written.
TEST(AuditCollector, IdenticalAndConflictingDuplicates) {
  const std::vector<std::string> inputs = {"a.csv", "b.csv"};
  AuditCollector audit(inputs, true);
  // One time shared by all four rows, which is what makes the later three duplicates of the first.
  const CandleTime t{2024, 1, 2, 10, 0};
  const AuditRow kept{0, 3, t, "2024.01.02,10:00,1,2,3,4,5"};
  audit.on_kept(kept);
  // Dates are spelled 2024.1.2 and 2024.01.02, but the text after the time is equal, so this one
  // is identical.
  audit.on_dropped({1, 7, t, "2024.1.2,10:00,1,2,3,4,5"}, kept);
  // The last value is 6 where the kept row has 5, a conflict inside the kept row's own file.
  audit.on_dropped({0, 9, t, "2024.01.02,10:00,1,2,3,4,6"}, kept);
  // The trailing comma adds an empty eighth field, and that alone makes the rows conflict.
  audit.on_dropped({1, 8, t, "2024.01.02,10:00,1,2,3,4,5,"}, kept);
  EXPECT_EQ(audit.identical(), 1u);
  EXPECT_EQ(audit.conflicting(), 2u);
  ASSERT_EQ(audit.conflicts().size(), 2u);
  EXPECT_EQ(audit.conflicts()[0].kept_line, 3u);
  EXPECT_EQ(audit.conflicts()[0].dropped_input, 0u);
  EXPECT_EQ(audit.conflicts()[0].dropped_line, 9u);
  EXPECT_EQ(audit.conflicts()[1].dropped_input, 1u);
  EXPECT_EQ(audit.inputs()[0].kept, 1u);
  EXPECT_EQ(audit.inputs()[0].dropped, 1u);
  EXPECT_EQ(audit.inputs()[1].dropped, 2u);
}

// The warnings for one file of `records` records, of which those on
// `short_lines` had too few fields and those on `bad_date_lines` no date.
auto warnings_for(std::uint64_t records, const std::vector<std::uint64_t>& short_lines,
                  const std::vector<std::uint64_t>& bad_date_lines) -> std::string {
  const std::vector<std::string> inputs = {"in.csv"};
  AuditCollector audit(inputs, false);
  const std::vector<std::string_view> short_fields = {"a", "b", "c"};
  // The field count is right, so the date's dashes are the sole reason for the skip.
  const std::vector<std::string_view> bad_fields = {"2024-07-01", "00:00", "1", "2", "3", "4", "5"};
  std::size_t s = 0;
  std::size_t b = 0;
  // Takes the lower of the two next lines each time, so skips reach the collector in file order.
  // When one list runs out the rest of the other follows. Both must be sorted.
  while (s < short_lines.size() || b < bad_date_lines.size()) {
    if (b == bad_date_lines.size() ||
        (s < short_lines.size() && short_lines[s] < bad_date_lines[b])) {
      audit.on_skipped(0, {short_lines[s++], SkipReason::too_few_fields, short_fields});
    } else {
      audit.on_skipped(0, {bad_date_lines[b++], SkipReason::bad_datetime, bad_fields});
    }
  }
  audit.on_input_read(0, 1000, records);
  std::string text;
  for (const auto& line : input_warnings(audit.inputs())) text += line;
  return text;
}

auto lines(std::uint64_t first, std::uint64_t count) -> std::vector<std::uint64_t> {
  std::vector<std::uint64_t> result;
  // For example, lines(1, 3) gives 1, 2, 3.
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
      {"empty file", warnings_for(0, {}, {})},
      {"a header only", warnings_for(100, {}, {1})},
      {"one in a hundred", warnings_for(100, {50}, {})},
      {"header and one in a hundred", warnings_for(101, {50}, {1})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.warning, "") << c.name;
  EXPECT_EQ(
      warnings_for(100, {50, 60}, {}),
      "talvorin-merge: warning: in.csv: 2 of 100 records skipped (line 50: 3 fields, fewer than 7)\n");
  EXPECT_EQ(
      warnings_for(100, {70}, {1, 20}),
      "talvorin-merge: warning: in.csv: 3 of 100 records skipped (line 1: " + date_reason + ")\n");
  // All 44,640 records are skipped, so the warning counts the records used, which is 0, and not
  // the ones skipped.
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

TEST(InputWarnings, ControlCharactersInNamesArePrintedEscaped) {
  InputAudit input;
  // The hex escape ends at "[", which is not a hex digit, so the name holds the byte 0x1b followed
  // by "[31mb" and a newline.
  input.path = "a\x1b[31mb\n.csv";
  input.records = 1;
  input.skipped[0].count = 1;
  input.skipped[0].first_line = 1;
  input.cited_skip_line = 1;
  input.cited_skip_reason = "x";
  const auto lines = input_warnings({input});
  ASSERT_EQ(lines.size(), 1U);
  // Octal escapes written out as text: 0x1b is 033 and a newline is 012.
  const std::string expected = "talvorin-merge: warning: a\\033[31mb\\012.csv: ";
  EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
}

}  // namespace
}  // namespace talvorin::cli
