// The candle timestamp: accepted forms with their values, refused forms, the
// calendar, and the order of keys.
#include "merge/candle_time.h"

#include <gtest/gtest.h>

#include <string>

namespace talvorin {
namespace {

struct Accepted {
  std::string date;
  std::string time;
  CandleTime expected;
};

TEST(CandleTime, AcceptedForms) {
  // One case per line, laid out by hand.
  // clang-format off
  const Accepted cases[] = {
      {"2024.01.05", "12:30", {2024, 1, 5, 12, 30}},
      {"2024.1.5", "7:05", {2024, 1, 5, 7, 5}},
      {"2024.12.31", "23:59", {2024, 12, 31, 23, 59}},
      {"2024.10.09", "00:00", {2024, 10, 9, 0, 0}},
      {"2024.01.05", "9:7", {2024, 1, 5, 9, 7}},
      {"2024.01.05", "09:7", {2024, 1, 5, 9, 7}},
      {"0001.01.01", "00:00", {1, 1, 1, 0, 0}},
      {"9999.12.31", "23:59", {9999, 12, 31, 23, 59}},
      // A day written as a space and one digit, inside field 1 ...
      {"2024.01. 5", "12:30", {2024, 1, 5, 12, 30}},
      // ... and with the joining space in place of the day's space.
      {"2024.01.", "5 12:30", {2024, 1, 5, 12, 30}},
      {"2024.01.", "5\t \t12:30", {2024, 1, 5, 12, 30}},
      {"2024.01. ", " 5 12:30", {2024, 1, 5, 12, 30}},
      // White space around either field, Unicode and information separators too.
      {"  2024.01.05\t", " 12:30 ", {2024, 1, 5, 12, 30}},
      {"\u00A02024.01.05\u00A0", "\u200312:30\u3000", {2024, 1, 5, 12, 30}},
      {"\x1F" "2024.01.05\x1C", "\x1D" "12:30\x1E", {2024, 1, 5, 12, 30}},
      {"\u20282024.01.05\u2029", "\u008512:30\v\f\r\n", {2024, 1, 5, 12, 30}},
      // Decimal digits other than ASCII where the pattern says decimal digit.
      {"\uFF12\uFF10\uFF12\uFF14.01.05", "12:30", {2024, 1, 5, 12, 30}},
      {"\u0662\u0660\u0662\u0664.01.05", "12:30", {2024, 1, 5, 12, 30}},
      {"2024.01.1\u0665", "1\u0662:3\u0660", {2024, 1, 15, 12, 30}},
      {"2024.01.05", "\u0669:\u0667", {2024, 1, 5, 9, 7}},
      // The calendar: leap years, month lengths.
      {"2000.02.29", "00:00", {2000, 2, 29, 0, 0}},
      {"2024.02.29", "00:00", {2024, 2, 29, 0, 0}},
      {"0004.02.29", "00:00", {4, 2, 29, 0, 0}},
      {"2023.04.30", "00:00", {2023, 4, 30, 0, 0}},
      {"2023.03.31", "00:00", {2023, 3, 31, 0, 0}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE("date \"" + c.date + "\" time \"" + c.time + "\"");
    const auto parsed = parse_candle_time(c.date, c.time);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(CandleTime, RefusedForms) {
  // One case per line, laid out by hand.
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {"Date", "Time"},                  // a header
      {"", ""},
      {"2024.01.05 12:30", ""},          // date and time both in field 1
      {"2024.01.05 12:30", "12:30"},
      {"2024.01.05", "12:30:00"},        // seconds
      {"2024.01.05", "24:00"},
      {"2024.01.05", "12:60"},
      {"2024.01.05", "123:00"},
      {"2024.01.05", "12:300"},
      {"2024.00.05", "12:30"},
      {"2024.13.05", "12:30"},
      {"2024.001.05", "12:30"},
      {"2024.01.00", "12:30"},
      {"2024.01.32", "12:30"},
      {"2024.01.0", "12:30"},
      {"2024.01.  5", "12:30"},          // two spaces before a one-digit day
      {"2024.01. 05", "12:30"},
      {"2024.01.", "05 12:30"},          // the joining space before a two-digit day
      {"2024.01. ", " 12:30"},           // no day at all
      {"2024-01-05", "12:30"},
      {"2024/01/05", "12:30"},
      {"2024.01.05", "12.30"},
      {"2024.01.05", "12-30"},
      {"2024.01.05", "12 : 30"},
      {"24.01.05", "12:30"},
      {"202.01.05", "12:30"},
      {"02024.01.05", "12:30"},
      {"0000.01.05", "12:30"},           // year zero
      {"2024.01.05", ""},
      {"2024.01.05", "12"},
      {"2024.01.05", "12:"},
      {"2024.01.05", ":30"},
      {"2024.01.05x", "12:30"},
      {"2024.01.05", "12:30x"},
      {"2024.\uFF11.05", "12:30"},       // full-width month digit
      {"2024.\u0661\u0662.05", "12:30"}, // Arabic-Indic month digits
      {"2024.01.\u0665", "12:30"},       // a lone non-ASCII day digit
      {"2024.01.05", "\u0661\u0662:30"}, // hour must start with ASCII 0, 1 or 2 for two digits
      {"\uFEFF2024.01.05", "12:30"},     // U+FEFF is not white space
      {"2024.01.05", "12\u00A0:30"},
      {"2024.01.05\u200B", "12:30"},     // ZERO WIDTH SPACE has no White_Space property
      // The calendar.
      {"1900.02.29", "00:00"},
      {"2023.02.29", "00:00"},
      {"2100.02.29", "00:00"},
      {"2024.02.30", "00:00"},
      {"2024.04.31", "00:00"},
      {"2024.06.31", "00:00"},
      {"2024.09.31", "00:00"},
      {"2024.11.31", "00:00"},
      // Ill-formed UTF-8 never matches.
      {"2024.01.0\xC0", "12:30"},
      {"\xFF" "2024.01.05", "12:30"},
  };
  // clang-format on
  for (const auto& [date, time] : cases) {
    SCOPED_TRACE("date \"" + date + "\" time \"" + time + "\"");
    EXPECT_FALSE(parse_candle_time(date, time).has_value());
  }
}

TEST(CandleTime, LongGapIsAccepted) {
  const std::string time = "5" + std::string(200, ' ') + "12:30";
  EXPECT_EQ(parse_candle_time("2024.01.", time), (CandleTime{2024, 1, 5, 12, 30}));
}

TEST(CandleTime, WrittenFormsOfOneMomentAreEqual) {
  const auto plain = parse_candle_time("2024.01.05", "09:05");
  const auto short_form = parse_candle_time(" 2024.1.5", "9:5 ");
  const auto spaced_day = parse_candle_time("2024.01. 5", "09:05");
  const auto full_width = parse_candle_time("\uFF12\uFF10\uFF12\uFF14.01.05", "09:05");
  ASSERT_TRUE(plain && short_form && spaced_day && full_width);
  EXPECT_EQ(*plain, *short_form);
  EXPECT_EQ(*plain, *spaced_day);
  EXPECT_EQ(plain->key(), full_width->key());
}

TEST(CandleTime, KeysOrderChronologically) {
  const CandleTime times[] = {
      {1, 1, 1, 0, 0},        {1, 1, 1, 0, 59},   {1, 1, 1, 23, 0},
      {1, 1, 31, 0, 0},       {1, 12, 1, 0, 0},   {2, 1, 1, 0, 0},
      {2023, 12, 31, 23, 59}, {2024, 1, 1, 0, 0}, {9999, 12, 31, 23, 59},
  };
  for (std::size_t i = 1; i < std::size(times); ++i) {
    EXPECT_LT(times[i - 1].key(), times[i].key());
    EXPECT_LT(times[i - 1], times[i]);
  }
}

// The reader that remembers the last plain date answers as parse_candle_time
// does, row after row: a remembered date met again with times in and out of
// range, in other forms, after dates that never made a timestamp.
TEST(CandleTimeReader, AgreesWithParseCandleTime) {
  // One case per line, laid out by hand.
  // clang-format off
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"2024.02.29", "12:30"}, {"2024.02.29", "12:31"}, {"2024.02.29", "23:59"},
      {"2024.02.29", "24:00"}, {"2024.02.29", "12:60"}, {"2024.02.29", "1:05"},
      {"2024.02.29", " 1:05"}, {"2024.02.29", "12:3x"}, {"2024.02.29", "12.30"},
      {"2024.02.29", "\u0661\u0662:30"}, {"2024.02.29", "12:30:00"}, {"2024.02.29 ", "12:30"},
      {"2023.02.29", "12:30"}, {"2023.02.29", "12:31"}, {"2024.02.29", "00:00"},
      {"2024.13.01", "12:30"}, {"2024.13.01", "12:31"}, {"0000.01.01", "00:00"},
      {"0000.01.01", "00:01"}, {"2024.1.5", "12:30"},   {"2024.1.5", "12:31"},
      {"2024.01.05", "12:30"}, {"2024.01.06", "12:30"}, {"2024.01.05", "12:31"},
      {"\uFF12\uFF10\uFF12\uFF14.01.05", "00:00"}, {"2024.01.05", "00:00"},
      {"2024.01.0", " 5 12:30"}, {"2024.01.05", "9:05"}, {"2024.01.05", "09:05"},
  };
  // clang-format on
  CandleTimeReader reader;
  for (const auto& [date, time] : rows) {
    SCOPED_TRACE(std::string(date) + "|" + std::string(time));
    EXPECT_EQ(reader.parse(date, time), parse_candle_time(date, time));
  }
}

}  // namespace
}  // namespace talvorin
