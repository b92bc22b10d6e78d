// The reader's fixed-form fast path against its twin, the general way: the
// same records, skipped records, lines and failures whatever the blocks; and
// which lines the fast path takes by itself.
#include "merge/fixed_form_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/candle_reader.h"
#include "merge/candle_scanner.h"

namespace talvorin {
namespace {

// Everything the scanner tells its sink, one entry per call, and its failure.
// A log that takes fixed-form rows at once logs every row by its key and text only.
class Log final : public CandleSink {
 public:
  explicit Log(bool fixed_form_rows) : fixed_form_rows_(fixed_form_rows) {}
  void on_row(const CandleRecordView& record) override {
    add_row(record.line, record.datetime.key(), record.normal_text);
    if (fixed_form_rows_) return;
    for (const std::string_view field : record.fields) (entries.back() += " |") += field;
  }
  [[nodiscard]] auto takes_fixed_form_rows() const -> bool override { return fixed_form_rows_; }
  void on_fixed_form_rows(std::span<const FixedFormRow> rows, std::uint64_t first_line) override {
    for (const FixedFormRow& row : rows) add_row(first_line++, row.key, {row.text, row.size});
  }
  void on_skipped(const SkippedRecord& record) override {
    std::string entry = "skipped " + std::to_string(record.line) + " reason " +
                        std::to_string(static_cast<int>(record.reason));
    for (const std::string_view field : record.fields) (entry += " |") += field;
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> entries;

 private:
  void add_row(std::uint64_t line, std::uint64_t key, std::string_view normal) {
    entries.push_back("row " + std::to_string(line) + " key " + std::to_string(key) + " normal [" +
                      std::string(normal) + "]");
  }

  bool fixed_form_rows_;
};

auto scan(std::string_view bytes, std::size_t block, bool fixed_form_lines,
          bool fixed_form_rows = false) -> std::vector<std::string> {
  Log log(fixed_form_rows);
  CandleScanner scanner("x.csv", log);
  scanner.set_fixed_form_lines(fixed_form_lines);
  std::optional<MergeError> error;
  for (std::size_t at = 0; at < bytes.size() && !error; at += block) {
    error = scanner.feed(bytes.substr(at, block));
  }
  if (!error) error = scanner.finish();
  if (error) log.entries.push_back("failed: " + error->message);
  return log.entries;
}

const std::string kRow = "2024.01.05,12:30,1.10000,1.10010,1.09990,1.10005,42";

TEST(PlainLines, AgreeWithTheGeneralWay) {
  const std::string row2 = "2024.01.05,12:31,1,2,3,4,5";
  const std::string thirty_three_fields = kRow + std::string(26, ',');
  // Fields counted across 64-byte steps: 32 in all, and one more.
  std::string long_fields[2] = {kRow, kRow};
  for (int i = 0; i < 25; ++i) long_fields[0] += ",abcdefghij";
  long_fields[1] = long_fields[0] + ",k";
  // More rows than are handed over at once, an LF alone after some.
  std::string many_rows;
  for (std::size_t i = 0; i < CandleScanner::kFixedFormRowsAtOnce + 50; ++i) {
    const std::size_t minute = i % 1440;
    many_rows += "2024.01.05," + std::to_string(minute / 600) + std::to_string(minute / 60 % 10) +
                 ":" + std::to_string(minute % 60 / 10) + std::to_string(minute % 10) +
                 ",1,2,3,4,5" + (i % 7 == 0 ? "\n" : "\r\n");
  }
  // clang-format off
  const std::string inputs[] = {
      kRow + "\r\n" + row2 + "\r\n",
      kRow + "\n" + row2 + "\n" + kRow,
      kRow + "\r" + row2 + "\r\n" + kRow + "\r\r\n" + row2 + "\n",
      "Date,Time,Open,High,Low,Close,Volume\r\n" + kRow + "\r\n",
      "\xEF\xBB\xBF" + kRow + "\r\n" + row2 + "\r\n",
      kRow + ",\"q\"\r\n" + row2 + ",\"a\r\nb\",c\r\n" + kRow + "\r\n",
      "2024.01.05,12:32,\xE2\x82\xAC,2,3,4,5\r\n" + row2 + "\r\n",
      "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4.01.05,12:33,1,2,3,4,5\r\n" + kRow + "\r\n",
      // Dates and times the calendar or the clock refuses, and looser forms.
      "2024.04.31,00:00,1,2,3,4,5\n2023.02.29,00:00,1,2,3,4,5\n2024.02.29,00:00,1,2,3,4,5\n"
      "0000.01.01,00:00,1,2,3,4,5\n2024.13.01,00:00,1,2,3,4,5\n2024.00.10,00:00,1,2,3,4,5\n"
      "2024.01.05,24:00,1,2,3,4,5\n2024.01.05,23:60,1,2,3,4,5\n2024.01.05,7:05,1,2,3,4,5\n"
      "2024.1.5,07:05,1,2,3,4,5\n 2024.01.05,07:05,1,2,3,4,5\n2024.01.05, 07:05,1,2,3,4,5\n"
      "2024.01.05,0a:05,1,2,3,4,5\n2024/01/05,07:05,1,2,3,4,5\n2024.01.05,07:05,1,2,3,4,5\n",
      // The same date remembered, then a bad time with it.
      kRow + "\n2024.01.05,99:99,1,2,3,4,5\n2024.01.05,1x:00,1,2,3,4,5\n" + row2 + "\n",
      "a,b\n\n\r\n" + kRow + "\n,,,,,,\n" + kRow + ",\n",
      thirty_three_fields + "\r\n" + kRow + "\r\n",
      kRow + "\r\n" + row2 + "\r\nab\xC3(\r\n" + kRow + "\r\n",
      kRow + "\r\n\xFF" + kRow + "\r\n",
      kRow + "\r\n" + "1," + std::string(kMaxFieldChars, 'x') + "\r\n" + kRow + "\r\n",
      kRow + "\r\n" + "2024.01.05,12:34,1,2,3,4," + std::string(kMaxFieldChars - 40, 'x') + "\r\n" + kRow + "\n",
      many_rows,
      long_fields[0] + "\r\n" + long_fields[1] + "\r\n" + kRow + "\r\n",
  };
  // clang-format on
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.substr(0, 80));
    const std::vector<std::string> general = scan(input, input.size() + 1, false);
    const std::vector<std::string> general_rows = scan(input, input.size() + 1, false, true);
    for (const std::size_t block :
         {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(53),
          std::size_t(64), std::size_t(65), input.size() + 1}) {
      EXPECT_EQ(scan(input, block, true), general) << "block " << block;
      EXPECT_EQ(scan(input, block, true, true), general_rows) << "rows at once, block " << block;
    }
  }
}

// What the fast path takes by itself, and so leaves to the general way.
TEST(PlainLines, TakesOnlyWholePlainLines) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t taken;  // bytes of the lines taken
  };
  const std::string line = kRow + "\r\n";
  // clang-format off
  const Case cases[] = {
      {"CR LF", line + line, 2 * line.size()},
      {"LF", kRow + "\n", kRow.size() + 1},
      {"no line end in the text", line + kRow, line.size()},
      {"CR at the text's end", line + kRow + "\r", line.size()},
      {"lone CR", kRow + "\r" + line, 0},
      {"CR LF across 64 bytes", std::string(63, 'x') + "\r\n" + line, 65 + line.size()},
      {"double quote", line + "\"" + line, line.size()},
      {"byte of 0x80 or above", line + "\xC3\xA9" + line, line.size()},
      {"refused by take", line + "refuse," + line, line.size()},
      {"longer than the limit", std::string(100, 'y') + "\n" + line, 0},
      {"just within the limit", std::string(99, 'y') + "\n" + line, 100 + line.size()},
      {"more fields than kept", std::string(kMaxFixedFormFields, ',') + "\n", 0},
      {"as many fields as kept", std::string(kMaxFixedFormFields - 1, ',') + "\n", kMaxFixedFormFields},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t taken = take_fixed_form_lines(
        c.text, 99, [&](std::string_view text, std::span<const std::string_view> fields) {
          if (text.starts_with("refuse")) return false;
          std::string joined;
          for (std::size_t i = 0; i < fields.size(); ++i)
            (joined += i == 0 ? "" : ",") += fields[i];
          EXPECT_EQ(joined, text);
          return true;
        });
    EXPECT_EQ(taken, c.taken);
  }
}

// In the fixed form the answer is the parser's, valid or not; in any other
// form there is none, and the general way decides.
TEST(PlainLines, FixedTimesAreTheParsersAnswers) {
  struct Case {
    const char* date;
    const char* time;
    bool fixed_form;
  };
  const Case cases[] = {
      {"2024.01.05", "12:30", true},  {"2024.01.05", "23:59", true},
      {"2024.01.05", "24:00", true},  {"2024.01.05", "00:60", true},
      {"2024.02.29", "00:00", true},  {"2023.02.29", "00:00", true},
      {"2024.04.31", "00:00", true},  {"0000.01.01", "00:00", true},
      {"9999.12.31", "23:59", true},  {"2024.00.01", "00:00", true},
      {"2024.01.00", "00:00", true},  {"2024.01.05", "99:99", true},
      {"2024.1.05", "00:00", false},  {"2024-01-05", "00:00", false},
      {"2024.01.05", "1:30", false},  {"2024.01.05", "1a:30", false},
      {"2024.01.05", " 1:30", false}, {"2024.01.05", "01.30", false},
      {"2024.01.0x", "00:00", false}, {"2024.01.05 ", "00:00", false},
  };
  FixedTimes times;
  // Twice: the second time each date is the remembered one.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.date) + " " + c.time);
      const std::optional<CandleTime> fixed = times.read(c.date, c.time);
      if (c.fixed_form) {
        EXPECT_EQ(fixed, parse_candle_time(c.date, c.time));
      } else {
        EXPECT_FALSE(fixed.has_value());
      }
    }
  }
}

}  // namespace
}  // namespace talvorin
