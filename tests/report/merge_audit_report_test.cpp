// What the audit makes of records and rows: skip reasons in words, identical
// against conflicting duplicates.
#include "report/merge_audit_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/support/told_row.h"

namespace talvorin::report {
namespace {

// The date is judged before the time: with "2024.01.02 10:00" and "1.1" both are wrong, and the
// text names the date. A quoted value is cut after 40 characters and ends in an ellipsis. A day
// that does not exist gets the same words as a wrong layout.
TEST(SkipReasonText, SaysWhatIsWrong) {
  using enum SkipReason;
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

// The rest is the row's text after the second comma outside quotes, with its own quotes left on. A
// doubled quote does not close a field, so the comma after it in the fourth row does not cut. A
// row that ends with its time gives "".
TEST(FieldsAfterTime, QuoteAware) {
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
  const CandleTime t{2024, 1, 2, 10, 0};
  // The kept row is used again for each drop below, so its bytes have a string of their own, while
  // the dropped rows share the other one in turn.
  std::string kept_bytes;
  std::string bytes;
  const MergeRow kept = told_row({0, 3, t, "2024.01.02,10:00,1,2,3,4,5"}, kept_bytes);
  audit.on_take(kept);
  // Only the date is written differently, so this one counts as identical. The trailing comma two
  // lines on is enough for a conflict.
  audit.on_drop(told_row({1, 7, t, "2024.1.2,10:00,1,2,3,4,5"}, bytes), kept);
  audit.on_drop(told_row({0, 9, t, "2024.01.02,10:00,1,2,3,4,6"}, bytes), kept);
  audit.on_drop(told_row({1, 8, t, "2024.01.02,10:00,1,2,3,4,5,"}, bytes), kept);
  EXPECT_EQ(audit.identical(), 1u);
  EXPECT_EQ(audit.conflicting(), 2u);
  // ASSERT, because the lines below index the list.
  ASSERT_EQ(audit.conflicts().size(), 2u);
  EXPECT_EQ(audit.conflicts()[0].kept_line, 3u);
  EXPECT_EQ(audit.conflicts()[0].dropped_input, 0u);
  EXPECT_EQ(audit.conflicts()[0].dropped_line, 9u);
  EXPECT_EQ(audit.conflicts()[1].dropped_input, 1u);
  EXPECT_EQ(audit.inputs()[0].rows.kept, 1u);
  EXPECT_EQ(audit.inputs()[0].rows.dropped, 1u);
  EXPECT_EQ(audit.inputs()[1].rows.dropped, 2u);
}

}  // namespace
}  // namespace talvorin::report
