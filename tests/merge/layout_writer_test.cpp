// Rows of the default layout written in other output forms: the time columns
// of every form, separators and quoting, decimal commas, line ends, the
// header's names, and epochs from the key.
#include "merge/layout_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "merge/candle_time.h"

namespace talvorin {
namespace {

auto form_of(const char* layout, bool header, LineEnd end) -> OutputForm {
  OutputForm form;
  const auto parsed = parse_layout(layout);
  EXPECT_TRUE(parsed.has_value()) << layout;
  form.layout = parsed.value_or(CandleLayout{});
  form.header = header;
  form.line_end = end;
  return form;
}

// The key of a row's time as written in the default layout, as a merge
// without clocks has it.
auto key_of(std::string_view row) -> std::uint64_t {
  const std::size_t first = row.find(',');
  const std::size_t second = row.find(',', first + 1);
  const auto time =
      parse_candle_time(row.substr(0, first), row.substr(first + 1, second - first - 1));
  EXPECT_TRUE(time.has_value()) << row;
  return time.value_or(CandleTime{}).key();
}

auto written(const OutputForm& form, const std::vector<std::string>& rows) -> std::string {
  LayoutWriter writer(form);
  std::string out = writer.header();
  for (const std::string& row : rows) writer.append(out, row, key_of(row));
  return out;
}

TEST(LayoutWriter, WritesEachFormsTimeColumnsSeparatorAndLineEnd) {
  struct Case {
    const char* layout;
    bool header;
    LineEnd end;
    std::vector<std::string> rows;
    std::string expected;
  };
  const std::string row = "2024.01.02,09:30,1.1,1.2,1.0,1.15,100";
  const Case cases[] = {
      {"YYYY-MM-DD HH:MM:SS",
       false,
       LineEnd::lf,
       {row},
       "2024-01-02 09:30:00,1.1,1.2,1.0,1.15,100\n"},
      {"YYYY-MM-DD HH:MM:SS",
       true,
       LineEnd::crlf,
       {row},
       "Datetime,Open,High,Low,Close,Volume\r\n2024-01-02 09:30:00,1.1,1.2,1.0,1.15,100\r\n"},
      {"YYYY-MM-DDTHH:MM:SS.mmmZ",
       false,
       LineEnd::lf,
       {row},
       "2024-01-02T09:30:00.000Z,1.1,1.2,1.0,1.15,100\n"},
      {"DD.MM.YYYY,HH:MM:SS",
       true,
       LineEnd::lf,
       {row},
       "Date,Time,Open,High,Low,Close,Volume\n02.01.2024,09:30:00,1.1,1.2,1.0,1.15,100\n"},
      {"MM/DD/YYYY,HHMM", false, LineEnd::crlf, {row}, "01/02/2024,0930,1.1,1.2,1.0,1.15,100\r\n"},
      {"YYYYMMDD;HHMMSS", false, LineEnd::lf, {row}, "20240102;093000;1.1;1.2;1.0;1.15;100\n"},
      {"YYYY.MM.DD\\tHH:MM",
       true,
       LineEnd::lf,
       {row},
       "Date\tTime\tOpen\tHigh\tLow\tClose\tVolume\n2024.01.02\t09:30\t1.1\t1.2\t1.0\t1.15\t100\n"},
      {"DD.MM.YYYY;HH:MM;+decimal-comma",
       true,
       LineEnd::crlf,
       {row},
       "Date;Time;Open;High;Low;Close;Volume\r\n02.01.2024;09:30;1,1;1,2;1,0;1,15;100\r\n"},
      {"epoch-s",
       true,
       LineEnd::lf,
       {row},
       "Timestamp,Open,High,Low,Close,Volume\n1704187800,1.1,1.2,1.0,1.15,100\n"},
      {"epoch-ms;", false, LineEnd::lf, {row}, "1704187800000;1.1;1.2;1.0;1.15;100\n"},
      {"YYYY.MM.DD,HH:MM",
       true,
       LineEnd::lf,
       {row},
       "Date,Time,Open,High,Low,Close,Volume\n2024.01.02,09:30,1.1,1.2,1.0,1.15,100\n"},
      // Before 1970 an epoch is negative.
      {"epoch-s", false, LineEnd::lf, {"1969.12.31,23:59,1,2,3,4,5"}, "-60,1,2,3,4,5\n"},
      // Fields after the seventh follow; the header names seven.
      {"YYYY-MM-DD HH:MM:SS;",
       true,
       LineEnd::lf,
       {row + ",x,y"},
       "Datetime;Open;High;Low;Close;Volume\n2024-01-02 09:30:00;1.1;1.2;1.0;1.15;100;x;y\n"},
      // Quoted as the separator asks: a comma needs none between semicolons,
      // a semicolon does; double quotes are doubled; line ends inside kept.
      {"YYYY-MM-DD HH:MM:SS;",
       false,
       LineEnd::lf,
       {"2024.01.02,09:30,1,2,3,4,5,\"a,b\",c;d,\"say \"\"hi\"\"\",\"x\r\ny\""},
       "2024-01-02 09:30:00;1;2;3;4;5;a,b;\"c;d\";\"say \"\"hi\"\"\";\"x\r\ny\"\n"},
      {"YYYY-MM-DD HH:MM:SS",
       false,
       LineEnd::lf,
       {"2024.01.02,09:30,1,2,3,4,5,\"a,b\""},
       "2024-01-02 09:30:00,1,2,3,4,5,\"a,b\"\n"},
      {"YYYY.MM.DD\\tHH:MM",
       false,
       LineEnd::lf,
       {"2024.01.02,09:30,1,2,3,4,5,\"a\tb\""},
       "2024.01.02\t09:30\t1\t2\t3\t4\t5\t\"a\tb\"\n"},
      // Decimal commas in fields 3 to 7 only.
      {"YYYY.MM.DD;HH:MM;+decimal-comma",
       false,
       LineEnd::lf,
       {"2024.01.02,09:30,1.5,2.5,0.5,1.,.5,7.5"},
       "2024.01.02;09:30;1,5;2,5;0,5;1,;,5;7.5\n"},
      // The default layout's lenient times are read as its reader reads them.
      {"YYYY-MM-DD HH:MM:SS",
       false,
       LineEnd::lf,
       {" 2024.01.02 ,  9:30 ,1,2,3,4,5"},
       "2024-01-02 09:30:00,1,2,3,4,5\n"},
      // Rows of one day and of the next, and the end of the year.
      {"DD/MM/YYYY HH:MM",
       false,
       LineEnd::lf,
       {"2024.12.31,23:59,1,2,3,4,5", "2025.01.01,00:00,1,2,3,4,6", "2025.01.01,00:01,1,2,3,4,7"},
       "31/12/2024 23:59,1,2,3,4,5\n01/01/2025 00:00,1,2,3,4,6\n01/01/2025 00:01,1,2,3,4,7\n"},
      {"YYYY-MM-DD HH:MM:SS", true, LineEnd::lf, {}, "Datetime,Open,High,Low,Close,Volume\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(form_of(c.layout, c.header, c.end), c.rows), c.expected) << c.layout;
  }
}

// The row's text may come with its CR LF, as the merge holds it, or without.
TEST(LayoutWriter, TakesARowWithOrWithoutItsLineEnd) {
  struct Case {
    const char* name;
    std::string row;
    std::string expected;
  };
  const Case cases[] = {
      {"without", "2024.01.02,09:30,1,2,3,4,5", "20240102 0930,1,2,3,4,5\n"},
      {"with CR LF", "2024.01.02,09:30,1,2,3,4,5\r\n", "20240102 0930,1,2,3,4,5\n"},
      {"quoted CR LF inside, and CR LF", "2024.01.02,09:30,1,2,3,4,\"5\r\n6\"\r\n",
       "20240102 0930,1,2,3,4,\"5\r\n6\"\n"},
  };
  const OutputForm form = form_of("YYYYMMDD HHMM", false, LineEnd::lf);
  LayoutWriter writer(form);
  for (const Case& c : cases) {
    std::string out;
    writer.append(out, c.row, key_of(c.row));
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// An epoch is the instant of the key, whatever clock the row is shown on;
// a date and time are the row's own.
TEST(LayoutWriter, EpochFromTheKeyDateAndTimeFromTheRow) {
  struct Case {
    const char* layout;
    std::string expected;
  };
  // Shown on UTC+03:00, the instant 06:30 UTC.
  const std::string row = "2024.01.02,09:30,1,2,3,4,5";
  const std::uint64_t instant = CandleTime{2024, 1, 2, 6, 30}.key();
  const Case cases[] = {
      {"epoch-s", "1704177000,1,2,3,4,5\n"},
      {"epoch-ms", "1704177000000,1,2,3,4,5\n"},
      {"YYYY-MM-DD HH:MM", "2024-01-02 09:30,1,2,3,4,5\n"},
  };
  for (const Case& c : cases) {
    LayoutWriter writer(form_of(c.layout, false, LineEnd::lf));
    std::string out;
    writer.append(out, row, instant);
    EXPECT_EQ(out, c.expected) << c.layout;
  }
}

// The fixed-form path and the reference agree, on rows it takes and rows it
// leaves to the reference, in every kind of layout.
TEST(LayoutWriter, FixedFormAgreesWithTheReference) {
  const char* const layouts[] = {
      "YYYY.MM.DD,HH:MM",          "YYYY-MM-DD HH:MM:SS",
      "YYYY-MM-DDTHH:MM:SS.mmmZ;", "DD.MM.YYYY;HH:MM",
      "MMDDYYYY\\tHHMMSS",         "epoch-s",
      "epoch-ms;+decimal-comma",   "DD.MM.YYYY;HH:MM;+decimal-comma",
  };
  const std::vector<std::string> rows = {
      "2024.01.02,09:30,1.1,1.2,1.0,1.15,100",
      "2024.01.02,09:31,1.1,1.2,1.0,1.15,100\r\n",
      "2024.01.03,00:00,.5,1.,2.25,3,4.75,8.5,x.y",
      "2024.01.03,00:01,1;5,2\t5,3,4,5,a;b",
      R"(2024.01.03,00:02,1,2,3,4,5,"a,b","q""q")",
      "2024.01.03,00:03,,,,,,",
      " 2024.01.03,00:04,1,2,3,4,5",
      "2024.1.03,00:05,1,2,3,4,5",
      "2024.01.03,0:06,1,2,3,4,5",
      "1969.12.31,23:59,1,2,3,4,5",
      "9999.12.31,23:59,1,2,3,4,5",
      "0001.01.01,00:00,1,2,3,4,5",
  };
  for (const char* layout : layouts) {
    const OutputForm form = form_of(layout, false, LineEnd::lf);
    LayoutWriter fast(form);
    LayoutWriter reference(form);
    for (const std::string& row : rows) {
      std::string by_fast;
      std::string by_reference;
      fast.append(by_fast, row, key_of(row));
      reference.append_by_reference(by_reference, row, key_of(row));
      EXPECT_EQ(by_fast, by_reference) << layout << ": " << row;
    }
  }
}

TEST(OutputForm, PlainOnlyInTheDefaultLayoutWithCrLfAndNoHeader) {
  struct Case {
    const char* layout;
    bool header;
    LineEnd end;
    bool plain;
  };
  const Case cases[] = {
      {"YYYY.MM.DD,HH:MM", false, LineEnd::crlf, true},
      {"YYYY.MM.DD,HH:MM", true, LineEnd::crlf, false},
      {"YYYY.MM.DD,HH:MM", false, LineEnd::lf, false},
      {"YYYY.MM.DD;HH:MM", false, LineEnd::crlf, false},
      {"YYYY.MM.DD HH:MM", false, LineEnd::crlf, false},
      {"epoch-s", false, LineEnd::crlf, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(form_of(c.layout, c.header, c.end).is_plain(), c.plain) << c.layout;
  }
  EXPECT_TRUE(OutputForm{}.is_plain());
}

TEST(LineEnd, NamesAndBytes) {
  struct Case {
    const char* name;
    std::optional<LineEnd> end;
    std::string bytes;
  };
  const Case cases[] = {
      {"crlf", LineEnd::crlf, "\r\n"}, {"lf", LineEnd::lf, "\n"}, {"CRLF", std::nullopt, ""},
      {"cr", std::nullopt, ""},        {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_line_end(c.name), c.end) << c.name;
    if (c.end) {
      EXPECT_EQ(line_end_bytes(*c.end), c.bytes) << c.name;
    }
  }
}

}  // namespace
}  // namespace talvorin
