// Input layouts: their names, each layout's accepted and skipped records and
// canonical rows, and finding a file's layout.
#include "merge/candle_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merge/candle_scanner.h"
#include "merge/candle_writer.h"
#include "merge/record_splitter.h"
#include "merge/support/named_layout.h"
#include "merge/support/scanned.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::read_bytes;
using testing::TempFolder;

using testing::d2;
using testing::named;
using testing::scan;
using testing::Scanned;

// The names in the table are the canonical ones, so parse_layout followed by layout_name must give
// back the same characters. A tab is spelled in a name as a backslash and a t, which is why the
// table doubles the backslash.
TEST(ParseLayout, NamesReadBackAsWritten) {
  // clang-format off
  const char* const names[] = {
      "YYYY.MM.DD,HH:MM", "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DDTHH:MM:SSZ", "DD.MM.YYYY,HH:MM:SS",
      "MM/DD/YYYY,HH:MM", "DD/MM/YYYY;HHMM", "YYYYMMDD;HHMMSS", "YYYYMMDD\\tHHMMSS", "epoch-s",
      "epoch-ms;", "epoch-s\\t+decimal-comma", "DD.MM.YYYY HH:MM:SS.mmm;+decimal-comma",
      "DDMMYYYY HHMM", "YYYY.MM.DD;HH:MM",
  };
  // clang-format on
  for (const char* name : names) {
    const auto layout = parse_layout(name);
    // A refused name ends the test here, since the next line dereferences the optional.
    ASSERT_TRUE(layout) << name;
    EXPECT_EQ(layout_name(*layout), name);
  }
  EXPECT_TRUE(parse_layout("YYYY.MM.DD,HH:MM")->is_default());
  // Other spellings shrink to the canonical name. A one-field date and time is followed by a comma
  // unless the name says otherwise, so a comma at the end is dropped; a semicolon that already
  // stands between date and time need not be repeated; and a real tab character comes back as a
  // backslash and a t.
  EXPECT_EQ(layout_name(*parse_layout("YYYY-MM-DD HH:MM,")), "YYYY-MM-DD HH:MM");
  EXPECT_EQ(layout_name(*parse_layout("YYYYMMDD;HHMMSS;")), "YYYYMMDD;HHMMSS");
  EXPECT_EQ(layout_name(*parse_layout("epoch-ms\t")), "epoch-ms\\t");
}

// Near misses of valid names: a missing part, mixed date separators, a two-digit year, a space at
// the end. A closing separator must agree with the one between date and time, so a semicolon after
// YYYY.MM.DD,HH:MM is refused, and decimal commas are refused where the comma also separates the
// fields.
TEST(ParseLayout, RefusesWhatTheGrammarDoesNot) {
  // clang-format off
  const char* const names[] = {
      "", "auto", "YYYY.MM.DD", "YYYY.MM.DD,", "YYYY.MM-DD,HH:MM", "YY.MM.DD,HH:MM",
      "YYYY.MM.DD|HH:MM", "YYYY.MM.DD,HH", "YYYY.MM.DD,HH:MM;", "YYYY.MM.DD HH:MMZ",
      "YYYY.MM.DD,HH:MM+decimal-comma", "epoch", "epoch-s,,", "epoch-sx", "DD.MM.YYYY HH:MM ",
      "YYYY.DD.MM,HH:MM",
  };
  // clang-format on
  for (const char* name : names) EXPECT_FALSE(parse_layout(name)) << name;
  // The word auto names no layout, so parse_layout refuses it above. parse_input_layout takes it
  // and sets automatic, which stays false for a layout given by name.
  EXPECT_TRUE(parse_input_layout("auto")->automatic);
  EXPECT_FALSE(parse_input_layout("YYYY.MM.DD,HH:MM")->automatic);
}

// The default layout passes its row on as written, one-digit month and space included, while the
// others have date and time rewritten as YYYY.MM.DD,HH:MM. Quotes are set anew for comma-separated
// output: in the YYYYMMDD;HHMMSS case a;b loses its quotes and x,y gains them. The value 1,5
// becomes 1.5 with +decimal-comma, and without it stays 1,5 in quotes.
TEST(LayoutRecords, EachLayoutsRowsAndSkippedRecords) {
  constexpr auto bad = SkipReason::bad_datetime;
  constexpr auto off = SkipReason::off_minute;
  constexpr auto few = SkipReason::too_few_fields;
  struct Case {
    const char* layout;
    std::string input;
    std::vector<std::string> rows;
    // Positions count from 1. As epoch-s, 1704187830 is 30 seconds past 09:30, so off_minute, and
    // 253402300800 is the first second of the year 10000, so bad_datetime. Too few fields outranks
    // an off-minute time: 1704187800 as epoch-ms is 7.8 seconds past a minute, yet its record of
    // five fields gives too_few_fields.
    std::vector<std::pair<std::uint64_t, SkipReason>> skipped;
  };
  // clang-format off
  const Case cases[] = {
      {"YYYY.MM.DD,HH:MM", "2024.1.2, 9:30,1,2,3,4,5\nDate,Time,O,H,L,C,V\n",
       {"2024.1.2, 9:30,1,2,3,4,5"}, {{2, bad}}},
      {"YYYY-MM-DD HH:MM:SS",
       "2024-01-02 09:30:00,1,2,3,4,5\n2024-01-02 09:31:30,1,2,3,4,5\n2024-02-30 09:32:00,1,2,3,4,5\n"
       "2024-01-02 09:33:00,1,2,3,4\n 2024-01-02 09:34:00 ,1,2,3,4,5,6\n2024-01-02 9:35:00,1,2,3,4,5\n",
       {"2024.01.02,09:30,1,2,3,4,5", "2024.01.02,09:34,1,2,3,4,5,6"}, {{2, off}, {3, bad}, {4, few}, {6, bad}}},
      {"YYYY-MM-DDTHH:MM:SSZ", "2024-01-02T09:30:00Z,1,2,3,4,5\n2024-01-02T09:31:00,1,2,3,4,5\n",
       {"2024.01.02,09:30,1,2,3,4,5"}, {{2, bad}}},
      {"DD.MM.YYYY,HH:MM:SS", "02.01.2024,09:30:00,1,2,3,4,5\n31.04.2024,09:30:00,1,2,3,4,5\n"
       "29.02.2024,23:59:00,1,2,3,4,5\n02.01.2024,24:00:00,1,2,3,4,5\n",
       {"2024.01.02,09:30,1,2,3,4,5", "2024.02.29,23:59,1,2,3,4,5"}, {{2, bad}, {4, bad}}},
      {"MM/DD/YYYY,HH:MM", "01/02/2024,09:30,1,2,3,4,5\n13/02/2024,09:30,1,2,3,4,5\n01/02/2024,09:30,1,2,3,4\n",
       {"2024.01.02,09:30,1,2,3,4,5"}, {{2, bad}, {3, few}}},
      {"DD/MM/YYYY,HH:MM", "13/02/2024,09:30,1,2,3,4,5\n", {"2024.02.13,09:30,1,2,3,4,5"}, {}},
      {"YYYYMMDD;HHMMSS",
       "20240102;093000;1.5;2;3;4;5\n20240102;093001;1;2;3;4;5\n20240102;093100;\"a;b\";x,y;\"q\"\"\";4;5\n",
       {"2024.01.02,09:30,1.5,2,3,4,5", "2024.01.02,09:31,a;b,\"x,y\",\"q\"\"\",4,5"}, {{2, off}}},
      {"YYYYMMDD\\tHHMM", "20240102\t0930\t1\t2\t3\t4\t5\n20240102\t093\t1\t2\t3\t4\t5\n",
       {"2024.01.02,09:30,1,2,3,4,5"}, {{2, bad}}},
      {"YYYY.MM.DD;HH:MM", "2024.1.2;9:30;1,5;2;3;4;5\n", {"2024.01.02,09:30,\"1,5\",2,3,4,5"}, {}},
      {"epoch-s", "1704187800,1,2,3,4,5\n1704187830,1,2,3,4,5\n-1704187800,1,2,3,4,5\n0,1,2,3,4,5\n"
       "253402300740,1,2,3,4,5\n253402300800,1,2,3,4,5\n",
       {"2024.01.02,09:30,1,2,3,4,5", "1970.01.01,00:00,1,2,3,4,5", "9999.12.31,23:59,1,2,3,4,5"},
       {{2, off}, {3, bad}, {6, bad}}},
      {"epoch-ms", "1704187800000,1,2,3,4,5\n1704187800500,1,2,3,4,5\n1704187800,1,2,3,4\n",
       {"2024.01.02,09:30,1,2,3,4,5"}, {{2, off}, {3, few}}},
      {"DD.MM.YYYY HH:MM:SS.mmm;+decimal-comma",
       "02.01.2024 09:30:00.000;1,5;2,25;1;1;10;note,x\n02.01.2024 09:31:00.001;1;2;3;4;5\n",
       {"2024.01.02,09:30,1.5,2.25,1,1,10,\"note,x\""}, {{2, off}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Blocks of 1 and 7 bytes cut through dates, quoted fields and line ends; the last size takes
    // the whole input at once. The results must not differ.
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      const Scanned out = scan(c.input, named(c.layout), block);
      EXPECT_EQ(out.error, "") << c.layout;
      EXPECT_EQ(out.rows, c.rows) << c.layout << " in blocks of " << block;
      EXPECT_EQ(out.skipped, c.skipped) << c.layout << " in blocks of " << block;
      EXPECT_EQ(out.layout, c.layout);
    }
  }
}

// The fast rewrite of comma-separated records without quotes against build.
TEST(CanonicalRow, TheJoinedFastPathWritesWhatBuildWrites) {
  struct Case {
    const char* layout;
    std::string line;
  };
  const Case cases[] = {
      {"YYYY-MM-DD HH:MM:SS", "2024-01-02 09:30:00,1.5,2,3,4,5"},
      {"YYYY-MM-DD HH:MM:SS", "2024-01-02 09:30:00,,,,,,,"},
      {"DD.MM.YYYY,HH:MM:SS", "02.01.2024,09:30:00,1,2,3,4,5,  x y "},
      {"epoch-ms", "1704187800000,1,2,3,4,5"},
  };
  for (const Case& c : cases) {
    const CandleLayout layout = named(c.layout).layout;
    RecordSplitter splitter(kMaxFieldChars);
    std::string_view input = c.line;
    // The line has no line end, so split cannot tell that the record is over and reports
    // no_record; finish then closes it.
    ASSERT_EQ(splitter.split(input), SplitStatus::no_record);
    ASSERT_EQ(splitter.finish(), SplitStatus::record);
    const LayoutReading reading = LayoutTimeReader(layout).read(splitter.fields());
    ASSERT_EQ(reading.status, LayoutReading::Status::ok) << c.line;
    CanonicalRow plain;
    CanonicalRow fast;
    plain.build(layout, reading.time, splitter.fields());
    fast.build_joined(layout, reading.time, splitter.fields(), splitter.joined());
    // The rest begins with its own comma, so one is added only between date and time: 2024.01.02,
    // a comma, 09:30, then ",1.5,2,3,4,5" for the first case.
    EXPECT_EQ(std::string(fast.fields()[0]) + "," + std::string(fast.fields()[1]) +
                  std::string(fast.rest()),
              plain.text())
        << c.line;
    // The values pass through untouched: the rest is the joined text from the end of its date and
    // time on, so time_bytes must count those as the input wrote them, not in their canonical
    // form.
    EXPECT_EQ(splitter.joined().substr(fast.time_bytes()), fast.rest()) << c.line;
    EXPECT_TRUE(std::ranges::equal(fast.fields(), plain.fields())) << c.line;
  }
}

// A header does not hinder detection. Where no record fits a layout, as in an empty file, a lone
// header or plain letters, the default is taken without an error and gives no rows. Records that
// fit two layouts up to the end of the file are an error instead, because guessing could swap day
// and month.
TEST(LayoutDetection, FindsEachPlatformsLayoutPastItsHeader) {
  struct Case {
    const char* name;
    std::string input;
    std::string layout;  // found, or the failure
    std::size_t rows;
  };
  // A thousand records, 00:00 to 16:39, that read equally well day first or month first. The 13 in
  // the record after them settles it, and all 1001 rows must come out, so none may be lost while
  // the layout is still open.
  std::string one_day_then_the_13th;
  for (int i = 0; i < 1000; ++i) {
    one_day_then_the_13th += "01/02/2024," + d2(i / 60) + ":" + d2(i % 60) + ",1,2,3,4,5\n";
  }
  one_day_then_the_13th += "01/13/2024,10:00,1,2,3,4,5\n";
  // Here the year leads, so day and month are not in doubt, and the 1000 rows after the header
  // must all be read in the layout found.
  std::string long_iso = "time,open,high,low,close,volume\n";
  for (int i = 0; i < 1000; ++i) {
    long_iso += "2024-01-02 " + d2(i / 60) + ":" + d2(i % 60) + ":00,1.1,1.2,1.0,1.1,10\n";
  }
  // clang-format off
  const Case cases[] = {
      {"the default with a header", "Date,Time,Open,High,Low,Close,Volume\n2024.01.02,09:30,1,2,3,4,5\n",
       "YYYY.MM.DD,HH:MM", 1},
      {"an empty file", "", "YYYY.MM.DD,HH:MM", 0},
      {"only a header", "Date,Time,Open,High,Low,Close,Volume\n", "YYYY.MM.DD,HH:MM", 0},
      {"tab-separated with a <DATE> header",
       "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n"
       "2024.01.02\t09:30:00\t1.1\t1.2\t1.0\t1.1\t10\t0\t2\n", "YYYY.MM.DD\\tHH:MM:SS", 1},
      {"one field, day first, milliseconds", "Gmt time,Open,High,Low,Close,Volume\n"
       "02.01.2024 09:30:00.000,1.1,1.2,1.0,1.1,10\n13.01.2024 09:30:00.000,1.1,1.2,1.0,1.1,10\n",
       "DD.MM.YYYY HH:MM:SS.mmm", 2},
      {"semicolons and decimal commas", "Date;Open;High;Low;Close;Volume\n"
       "13.01.2024 09:30:00.000;1,1;1,2;1,0;1,1;10\n", "DD.MM.YYYY HH:MM:SS.mmm;+decimal-comma", 1},
      {"semicolons and decimal points", "20240102;093000;1.1;1.2;1.0;1.1;10\n", "YYYYMMDD;HHMMSS", 1},
      {"ISO 8601 in UTC", "time,open,high,low,close,volume\n2024-01-02T09:30:00Z,1,2,3,4,5\n",
       "YYYY-MM-DDTHH:MM:SSZ", 1},
      {"Unix milliseconds", "timestamp,open,high,low,close,volume\n1704187800000,1,2,3,4,5\n", "epoch-ms", 1},
      {"Unix seconds", "1704187800,1,2,3,4,5\n", "epoch-s", 1},
      {"month first, told by a day above 12", "01/02/2024,09:30,1,2,3,4,5\n01/13/2024,09:30,1,2,3,4,5\n",
       "MM/DD/YYYY,HH:MM", 2},
      {"month first, told after many records", one_day_then_the_13th, "MM/DD/YYYY,HH:MM", 1001},
      {"past the first look, in the layout found", long_iso, "YYYY-MM-DD HH:MM:SS", 1000},
      {"day and month alike", "Date,Time,O,H,L,C,V\n01/02/2024,09:30,1,2,3,4,5\n",
       "in.csv: cannot tell the layout from the first records, which read alike as DD/MM/YYYY,HH:MM "
       "and MM/DD/YYYY,HH:MM: name it with --layout-of in.csv=LAYOUT", 0},
      {"no layout reads it", "a,b,c,d,e,f,g\n", "YYYY.MM.DD,HH:MM", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // With blocks of 3 bytes not even one date arrives whole, so detection has to gather its
    // records over many feeds and still decide as it does on one block.
    for (const std::size_t block : {std::size_t{3}, std::size_t{1} << 20}) {
      const Scanned out = scan(c.input, InputLayout{true, {}}, block);
      // One column serves both outcomes: the error text if there is one, otherwise the name of the
      // layout found.
      EXPECT_EQ(out.error.empty() ? out.layout : out.error, c.layout) << c.name;
      EXPECT_EQ(out.rows.size(), c.rows) << c.name;
    }
  }
}

}  // namespace
}  // namespace talvorin
