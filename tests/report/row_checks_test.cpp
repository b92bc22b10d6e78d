// The checks every accepted row is put to for the report, and the tally that
// keeps the first lines of the rows that failed each.
#include "report/row_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvorin::report {
namespace {

// Puts literal rows through the row checks, holds the resulting bit mask against a readable list
// of names, and feeds line numbers to a RowCheckTally. Each row is judged three ways: failed_names
// turns the mask reached through split_row into text for the table, and the masks reached through
// fields_after_time and straight from the raw row must equal that split_row mask. The tally test
// shares no state with the rows; it holds the total against the number of adds and the kept lines
// against a sorted list.
auto failed_names(const char* row) -> std::string {
  const unsigned failed = failed_row_checks(split_row(row));
  std::string names;
  // Only the first kRowChecks bits become names, in kRowCheckNames order, so bits 0 and 2 give the
  // first and third names with one space between them.
  for (std::size_t i = 0; i < kRowChecks; ++i) {
    if ((failed >> i & 1U) != 0) names += std::string(names.empty() ? "" : " ") + kRowCheckNames[i];
  }
  return names;
}

TEST(RowChecks, WhatEachRowFails) {
  // The names in `failed` must stand in kRowCheckNames order, since they are compared as one
  // string. After date and time come open, high, low, close and volume: in 1,2,3,4,5 the high 2 is
  // under the close 4 and the low 3 is over the open 1, so both checks fail. The long numbers need
  // an exact comparison: near 12345678901234567890 doubles lie 2048 apart, so .5 and .4 there
  // would come out equal.
  const struct {
    const char* row;
    const char* failed;
  } cases[] = {
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100", ""},
      {"2024.01.02,10:00,1.085,1.085,1.085,1.085,0", ""},  // a flat bar, no volume
      {"2024.01.02,10:00,1.085,1.0850,1.08500,1.085,1e3", ""},
      {"2024.01.02,10:00,1.085,1.0849,1.084,1.0845,100", "high_below_open_or_close"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0865,100", "high_below_open_or_close"},
      {"2024.01.02,10:00,1.085,1.086,1.0851,1.0855,100", "low_above_open_or_close"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0839,100", "low_above_open_or_close"},
      {"2024.01.02,10:00,1,2,3,4,5", "high_below_open_or_close low_above_open_or_close"},
      {"2024.01.02,10:00,0,1,0,1,100", "price_not_positive"},
      {"2024.01.02,10:00,-1,1,-2,0.5,100", "price_not_positive"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,-1", "volume_negative"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,", "not_a_number"},
      {"2024.01.02,10:00,1.085,n/a,1.084,1.0855,100", "not_a_number"},
      // A check with a field that is not a number is not made.
      {"2024.01.02,10:00,x,1.0,0.9,1.5,100", "high_below_open_or_close not_a_number"},
      {"2024.01.02,10:00,1.5,2.0,1.6,x,100", "low_above_open_or_close not_a_number"},
      {"2024.01.02,10:00,\"1,5\",1,1,1,1", "not_a_number"},
      // Not plain: prices with different decimals, more fields, long digits.
      {"2024.01.02,10:00,1.085,1.0861,1.084,1.0855,100", ""},
      {"2024.01.02,10:00,1.085,1.0849,1.084,1.0845,100,x", "high_below_open_or_close"},
      {"2024.01.02,10:00,1,12345678901234567890,1,1,1", ""},
      {"2024.01.02,10:00,1,6,1,6,.0000000001324776576", ""},  // 19 decimals
      // Numbers of any length are numbers.
      {"2024.01.02,10:00,1.5,1.6,1.4,1.5,0.0026323700000000054", ""},
      {"2024.01.02,10:00,1.5,1.6,1.4,1.5,-0.0026323700000000054", "volume_negative"},
      {"2024.01.02,10:00,1.5,1.6,1.4,1.5,123456789012345678901234567890", ""},
      {"2024.01.02,10:00,0.0000000000000000000,0.0000000000000000001,0.0000000000000000000,"
       "0.0000000000000000001,1",
       "price_not_positive"},
      {"2024.01.02,10:00,0.0000000000000000002,0.0000000000000000001,0.0000000000000000001,"
       "0.0000000000000000001,1",
       "high_below_open_or_close"},
      {"2024.01.02,10:00,12345678901234567890.5,12345678901234567890.4,12345678901234567890,"
       "12345678901234567890,1",
       "high_below_open_or_close"},
      {"2024.01.02,10:00,1.5,1.6,1.4000000000000000000001,1.4,2", "low_above_open_or_close"},
      {"2024.01.02,10:00,0.0,1.0,0.0,1.0,00", "price_not_positive"},
      // Prices of one width, read eight bytes at a time.
      {"2024.01.02,10:00,1.08500,1.08499,1.08400,1.08450,100", "high_below_open_or_close"},
      {"2024.01.02,10:00,1.08500,1.08600,1.08510,1.08550,100.5", "low_above_open_or_close"},
      {"2024.01.02,10:00,01.5,02.0,01.0,01.5,1", ""},
      {"2024.01.02,10:00,5.,6.,4.,5.,1", ""},
      {"2024.01.02,10:00,.,.,.,.,1", "not_a_number"},
      {"2024.01.02,10:00,1.2.3,1.2.3,1.2.3,1.2.3,1", "not_a_number"},
      {"2024.01.02,10:00,0.000,0.000,0.000,0.000,1", "price_not_positive"},
      {"2024.01.02,10:00,10.08501,10.08601,10.08401,10.08551,7", ""},
      {"2024.01.02,10:00,9.5,10.5,9.0,10.0,1", ""},
      {"2024.01.02,10:00,1.5,1.6,1.4,1.5,1x", "not_a_number"},
      {"2024.01.02,10:00,1.5,1.6,1.4,1.5,", "not_a_number"},
      // Prices of eight bytes; a quoted time, whose comma does not end it.
      {"2024.01.02,10:00,12345.67,12345.99,12345.00,12345.50,1000.5", ""},
      {"2024.01.02,10:00,12345.67,12345.60,12345.00,12345.50,1000.5", "high_below_open_or_close"},
      {"2024.01.02,\"10,00\",1.5,1.6,1.4,1.5,1", ""},
      {"2024.01.02,\"10,00\",1.5,1.4,1.4,1.5,1", "high_below_open_or_close"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failed_names(c.row), c.failed) << c.row;
    // The one-pass check of fixed-form rows gives the same answer.
    EXPECT_EQ(failed_row_checks(fields_after_time(c.row)), failed_row_checks(split_row(c.row)))
        << c.row;
    // Comparing masks rather than names also catches a bit at or above kRowChecks, which
    // failed_names would leave out.
    EXPECT_EQ(failed_row_checks_of_row(c.row), failed_row_checks(split_row(c.row))) << c.row;
  }
}

// The kept lines are the five smallest in ascending order, whatever order they came in. Adding 60,
// 50, 40, 30, 20 fills the list; 10 then pushes out 60 and 35 pushes out 50, leaving 10, 20, 30,
// 35, 40 while the count is 7.
TEST(RowCheckTally, CountsAllAndKeepsTheFirstLines) {
  const struct {
    std::vector<std::uint64_t> added;
    std::vector<std::uint64_t> lines;
  } cases[] = {
      {{}, {}},
      {{7}, {7}},
      {{9, 3, 5}, {3, 5, 9}},
      {{10, 20, 30, 40, 50, 60}, {10, 20, 30, 40, 50}},
      {{60, 50, 40, 30, 20, 10, 35}, {10, 20, 30, 35, 40}},
  };
  for (const auto& c : cases) {
    RowCheckTally tally;
    for (const std::uint64_t line : c.added) tally.add(line);
    EXPECT_EQ(tally.count(), c.added.size());
    // Read once, so that both iterators below belong to the same object. Only the first listed()
    // entries are compared; with nothing added that range is empty.
    const auto lines = tally.lines();
    EXPECT_EQ(std::vector<std::uint64_t>(lines.begin(), lines.begin() + long(tally.listed())),
              c.lines);
  }
}

}  // namespace
}  // namespace talvorin::report
