// The time forms of layouts beyond a date and a padded time of day: a date
// alone, month names, an unpadded hour, fractions of any length, a row's own
// offset, and epoch values of any unit; their names, their rows, epoch-auto's
// units by magnitude, and what --layout auto finds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merge/candle_layout.h"
#include "merge/candle_scanner.h"
#include "merge/candle_writer.h"
#include "merge/support/named_layout.h"
#include "merge/support/scanned.h"

namespace talvorin {
namespace {

using testing::named;
using testing::scan;
using testing::Scanned;

// Each name goes through parse_layout, layout_name and parse_layout again. The second reading must
// equal the first, so a layout may be spelled in two ways but is written in one. None of these
// forms may count as the default layout.
TEST(TimeForms, NamesReadBackAsWritten) {
  struct Case {
    const char* name;
    // Differs from name in two cases only. A closing comma is dropped after YYYY.MM.DD+date-only,
    // because the name without a separator already means a comma, and .fff comes back as .mmm.
    // Fractions of one, six or nine digits keep their f's.
    const char* written;  // layout_name of what it reads as
  };
  // clang-format off
  const Case cases[] = {
      {"YYYY-MM-DD+date-only", "YYYY-MM-DD+date-only"},
      {"YYYYMMDD+date-only;", "YYYYMMDD+date-only;"},
      {"DD.MM.YYYY+date-only;+decimal-comma", "DD.MM.YYYY+date-only;+decimal-comma"},
      {"YYYY.MM.DD+date-only", "YYYY.MM.DD+date-only"},
      {"YYYY.MM.DD+date-only,", "YYYY.MM.DD+date-only"},
      {"Mon DD, YYYY+date-only", "Mon DD, YYYY+date-only"},
      {"DD Mon YYYY HH:MM", "DD Mon YYYY HH:MM"},
      {"DD-Mon-YYYY,HH:MM:SS", "DD-Mon-YYYY,HH:MM:SS"},
      {"YYYY-MM-DDTHH:MM:SS+HH:MM", "YYYY-MM-DDTHH:MM:SS+HH:MM"},
      {"YYYY-MM-DD HH:MM:SS+HH:MM\\t", "YYYY-MM-DD HH:MM:SS+HH:MM\\t"},
      {"YYYY-MM-DDTHH:MM+HHMM", "YYYY-MM-DDTHH:MM+HHMM"},
      {"YYYY-MM-DD HH:MM:SS.ffffff", "YYYY-MM-DD HH:MM:SS.ffffff"},
      {"YYYY-MM-DD HH:MM:SS.fffffffff", "YYYY-MM-DD HH:MM:SS.fffffffff"},
      {"YYYY-MM-DD HH:MM:SS.f", "YYYY-MM-DD HH:MM:SS.f"},
      {"YYYY-MM-DD HH:MM:SS.fff", "YYYY-MM-DD HH:MM:SS.mmm"},
      {"YYYY-MM-DDTHH:MM:SS.ffffffZ", "YYYY-MM-DDTHH:MM:SS.ffffffZ"},
      {"YYYY.MM.DD,H:MM:SS", "YYYY.MM.DD,H:MM:SS"},
      {"YYYY.MM.DD H:MM:SS+HH:MM", "YYYY.MM.DD H:MM:SS+HH:MM"},
      {"epoch-us", "epoch-us"},
      {"epoch-ns;", "epoch-ns;"},
      {"epoch-auto", "epoch-auto"},
      {"epoch-auto\\t+decimal-comma", "epoch-auto\\t+decimal-comma"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto layout = parse_layout(c.name);
    // Must be an ASSERT, since the lines below dereference the layout. The first name that does
    // not parse ends the whole test, and the cases after it are not run.
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout_name(*layout), c.written) << c.name;
    // Compares whole layouts, not names, so the two spellings of a case such as .fff and .mmm must
    // agree in all that the layout's equality looks at.
    EXPECT_EQ(parse_layout(layout_name(*layout)), layout) << c.name;
    EXPECT_FALSE(layout->is_default()) << c.name;
  }
  // A layout writes instants when its text fixes a point in time: by the row's own offset, by a Z,
  // or by counting from the epoch. A plain date and time, or a date alone, does not. The results
  // are dereferenced unchecked, so these five names have to stay valid.
  EXPECT_TRUE(parse_layout("YYYY-MM-DDTHH:MM:SS+HH:MM")->writes_instants());
  EXPECT_TRUE(parse_layout("YYYY-MM-DDTHH:MM:SSZ")->writes_instants());
  EXPECT_TRUE(parse_layout("epoch-auto")->writes_instants());
  EXPECT_FALSE(parse_layout("YYYY-MM-DD HH:MM:SS")->writes_instants());
  EXPECT_FALSE(parse_layout("YYYY-MM-DD+date-only")->writes_instants());
}

// Guards the list that detection draws on: a layout added there needs a name that parse_layout
// takes back. When detection cannot decide, its failure prints such names and asks the user to
// pass one to --layout-of.
TEST(TimeForms, EveryLayoutAutoTriesReadsBackByItsName) {
  for (const CandleLayout& layout : detectable_layouts()) {
    const std::string name = layout_name(layout);
    // An optional compared with a plain layout is unequal when empty, so a name that does not
    // parse fails here too, without a check of its own.
    EXPECT_EQ(parse_layout(name), layout) << name;
  }
}

// Near misses, each close to a name that is accepted: a separator or suffix given twice, ten
// fraction digits where nine are the most, a point with no digits after it, two zones on one time,
// an offset after a time in its own column, an unpadded hour without seconds. Month names are
// strict about case here, so MON is refused, although a row's own month may be in any of the cases
// tried below.
TEST(TimeForms, RefusesWhatTheGrammarDoesNot) {
  // clang-format off
  const char* const names[] = {
      "YYYY-MM-DD+date-only,,", "YYYY-MM-DD+date-only+date-only", "YYYY-MM-DD+date-onlyx",
      "+date-only", "YYYY-MM-DD HH:MM:SS.ffffffffff", "YYYY-MM-DD HH:MM:SS.",
      "YYYY-MM-DD HH:MM:SS.fx", "YYYY-MM-DD,HH:MM+HH:MM", "YYYY-MM-DDTHH:MMZ+HH:MM",
      "YYYY-MM-DD HH:MM-HH:MM", "YYYY-MM-DD HH:MM+HH", "YYYY-MM-DD HH:MM+HH:MM+HHMM",
      "Mon DD YYYY+date-only", "MON DD, YYYY+date-only", "Mon-DD-YYYY,HH:MM", "epoch-auto,,",
      "epoch-autox", "epoch-us,;", "YYYY-MM-DD H:MM", "YYYY-MM-DD HHH:MM:SS",
      "YYYY-MM-DD HH:MM:SS.mmmZ+HH:MM",
  };
  // clang-format on
  for (const char* name : names) EXPECT_FALSE(parse_layout(name)) << name;
}

// Runs small inputs through the scanner under a named layout and checks both outcomes of each
// record: the row as written in the default form, or its number and the reason it was skipped. A
// bad record never stops the ones after it.
TEST(TimeForms, EachFormsRowsAndSkippedRecords) {
  // The time field does not have the layout's form, or names a time that does not exist. A header
  // falls under this as well, which is why record 1 is listed in the first case.
  constexpr auto bad = SkipReason::bad_datetime;
  // The time is valid but not on a whole minute. With YYYY.MM.DD,H:MM:SS, 4:30:30 is off the
  // minute, while 4:2:00 is bad because its minutes lack a digit.
  constexpr auto off = SkipReason::off_minute;
  // A row needs five values after its time: 2014-01-03,1,2,3,4 has four and is skipped, while a
  // sixth value is kept in the row.
  constexpr auto few = SkipReason::too_few_fields;
  struct Case {
    // Has to be spelled as layout_name writes it, since the scan's own layout name is compared
    // with it at the end. An alias such as .fff would fail there.
    const char* layout;
    std::string input;
    // Times are in UTC where the record carries an offset: 01:00 at +02:00 on 2024-01-01 becomes
    // 23:00 on 2023.12.31. A shift that leaves the years 1 to 9999 makes the record bad instead.
    // Without +decimal-comma, 40,37 stays as text and is quoted, because the output is separated
    // by commas; with it the value becomes 40.37.
    std::vector<std::string> rows;
    // Record numbers start at 1 and count the header and skipped records too, so they match
    // positions in the input and not in rows.
    std::vector<std::pair<std::uint64_t, SkipReason>> skipped;
  };
  // clang-format off
  const Case cases[] = {
      {"YYYY-MM-DD+date-only",
       "Date,Open,High,Low,Close,Volume\n2014-01-02,40.37,40.5,40.1,40.2,1000\n"
       "2014-02-30,1,2,3,4,5\n2014-01-03,1,2,3,4\n 2014-01-06 ,1,2,3,4,5,6\n2014-01-07 00:00,1,2,3,4,5\n",
       {"2014.01.02,00:00,40.37,40.5,40.1,40.2,1000", "2014.01.06,00:00,1,2,3,4,5,6"},
       {{1, bad}, {3, bad}, {4, few}, {6, bad}}},
      {"YYYY.MM.DD+date-only", "2002.01.01,0.8918,0.8925,0.8900,0.8910,100\n2002.1.2,1,2,3,4,5\n",
       {"2002.01.01,00:00,0.8918,0.8925,0.8900,0.8910,100"}, {{2, bad}}},
      {"YYYYMMDD+date-only;", "20140102;40,37;1;2;3;4\n", {"2014.01.02,00:00,\"40,37\",1,2,3,4"}, {}},
      {"DD.MM.YYYY+date-only;+decimal-comma", "02.01.2014;40,37;1;2;3;4\n",
       {"2014.01.02,00:00,40.37,1,2,3,4"}, {}},
      {"MM/DD/YYYY+date-only", "01/02/2014,1,2,3,4,5\n13/02/2014,1,2,3,4,5\n",
       {"2014.01.02,00:00,1,2,3,4,5"}, {{2, bad}}},
      {"YYYY/MM/DD+date-only", "2014/01/02,1,2,3,4,5\n", {"2014.01.02,00:00,1,2,3,4,5"}, {}},
      {"Mon DD, YYYY+date-only",
       "\"Jul 07, 2020\",1,2,3,4,5\n\"jul 08, 2020\",1,2,3,4,5\n\"JUL 09, 2020\",1,2,3,4,5\n"
       "\"Jux 10, 2020\",1,2,3,4,5\n\"Feb 30, 2020\",1,2,3,4,5\n\"Jul 7, 2020\",1,2,3,4,5\n",
       {"2020.07.07,00:00,1,2,3,4,5", "2020.07.08,00:00,1,2,3,4,5", "2020.07.09,00:00,1,2,3,4,5"},
       {{4, bad}, {5, bad}, {6, bad}}},
      {"DD Mon YYYY HH:MM", "07 Dec 2020 09:30,1,2,3,4,5\n", {"2020.12.07,09:30,1,2,3,4,5"}, {}},
      {"DD-Mon-YYYY,HH:MM:SS", "07-Dec-2020,09:30:00,1,2,3,4,5\n", {"2020.12.07,09:30,1,2,3,4,5"}, {}},
      {"YYYY-MM-DDTHH:MM:SS+HH:MM",
       "2024-01-21T23:00:00+09:00,1,2,3,4,5\n2024-01-21T09:00:00-05:30,1,2,3,4,5\n"
       "2024-01-01T01:00:00+02:00,1,2,3,4,5\n2024-01-21T23:00:00Z,1,2,3,4,5\n"
       "2024-01-21T23:00:00,1,2,3,4,5\n2024-01-21T23:00:00+24:00,1,2,3,4,5\n"
       "2024-01-21T23:00:30+09:00,1,2,3,4,5\n0001-01-01T00:00:00+00:01,1,2,3,4,5\n"
       "9999-12-31T23:59:00-00:01,1,2,3,4,5\n2024-01-21T23:00:00+0900,1,2,3,4,5\n",
       {"2024.01.21,14:00,1,2,3,4,5", "2024.01.21,14:30,1,2,3,4,5", "2023.12.31,23:00,1,2,3,4,5"},
       {{4, bad}, {5, bad}, {6, bad}, {7, off}, {8, bad}, {9, bad}, {10, bad}}},
      {"YYYY-MM-DD HH:MM:SS+HH:MM", "2012-02-01 00:00:00+00:00,1,2,3,4,5\n",
       {"2012.02.01,00:00,1,2,3,4,5"}, {}},
      {"YYYY-MM-DDTHH:MM+HHMM;", "2024-01-21T23:00+0900;1;2;3;4;5\n2024-01-21T23:00+09:00;1;2;3;4;5\n",
       {"2024.01.21,14:00,1,2,3,4,5"}, {{2, bad}}},
      {"YYYY-MM-DD HH:MM:SS.ffffff",
       "2021-12-31 23:01:00.000000,1,2,3,4,5\n2021-12-31 23:02:00.000001,1,2,3,4,5\n"
       "2021-12-31 23:03:00.00000,1,2,3,4,5\n2021-12-31 23:04:00.000,1,2,3,4,5\n",
       {"2021.12.31,23:01,1,2,3,4,5"}, {{2, off}, {3, bad}, {4, bad}}},
      {"YYYY-MM-DD HH:MM:SS.fffffffff",
       "2021-12-31 23:01:00.000000000,1,2,3,4,5\n2021-12-31 23:02:00.000000001,1,2,3,4,5\n",
       {"2021.12.31,23:01,1,2,3,4,5"}, {{2, off}}},
      {"YYYY-MM-DDTHH:MM:SS.ffffffZ", "2021-12-31T23:01:00.000000Z,1,2,3,4,5\n",
       {"2021.12.31,23:01,1,2,3,4,5"}, {}},
      {"YYYY.MM.DD,H:MM:SS",
       "2024.01.02,4:28:00,1,2,3,4,5\n2024.01.02,14:28:00,1,2,3,4,5\n2024.01.02,04:29:00,1,2,3,4,5\n"
       "2024.01.02,4:30:30,1,2,3,4,5\n2024.01.02,4:2:00,1,2,3,4,5\n2024.01.02,:28:00,1,2,3,4,5\n"
       "2024.01.02,428:00,1,2,3,4,5\n2024.01.02,24:00:00,1,2,3,4,5\n",
       {"2024.01.02,04:28,1,2,3,4,5", "2024.01.02,14:28,1,2,3,4,5", "2024.01.02,04:29,1,2,3,4,5"},
       {{4, off}, {5, bad}, {6, bad}, {7, bad}, {8, bad}}},
      {"YYYY-MM-DD H:MM:SS", "2024-01-02 4:28:00,1,2,3,4,5\n2024-01-03 4:28:00,1,2,3,4,5\n",
       {"2024.01.02,04:28,1,2,3,4,5", "2024.01.03,04:28,1,2,3,4,5"}, {}},
      {"YYYY-MM-DDTH:MM:SS+HH:MM", "2024-01-02T4:28:00+01:00,1,2,3,4,5\n",
       {"2024.01.02,03:28,1,2,3,4,5"}, {}},
      {"epoch-us", "1704187800000000,1,2,3,4,5\n1704187800000001,1,2,3,4,5\n1704187800000000.0,1,2,3,4,5\n",
       {"2024.01.02,09:30,1,2,3,4,5"}, {{2, off}, {3, bad}}},
      {"epoch-ns", "1704187800000000000,1,2,3,4,5\n17041878000000000000,1,2,3,4,5\n",
       {"2024.01.02,09:30,1,2,3,4,5"}, {{2, bad}}},
      {"epoch-auto",
       "1735689540000,1,2,3,4,5\n1735689600000000,1,2,3,4,5\n1605855600.0,1,2,3,4,5\n"
       "1605852000000,1,2,3,4,5\n86400060,1,2,3,4,5\n1605855600.5,1,2,3,4,5\n",
       {"2024.12.31,23:59,1,2,3,4,5", "2025.01.01,00:00,1,2,3,4,5", "2020.11.20,07:00,1,2,3,4,5",
        "2020.11.20,06:00,1,2,3,4,5", "1972.09.27,00:01,1,2,3,4,5"},
       {{6, off}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // One byte at a time cuts inside each field, seven cuts at shifting places, and the last size
    // holds any of these inputs whole. Results must not depend on where a block ends.
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      const Scanned out = scan(c.input, named(c.layout), block);
      // Skipped records are not a failure: even a case where most records are refused must end
      // without an error.
      EXPECT_EQ(out.error, "") << c.layout;
      EXPECT_EQ(out.rows, c.rows) << c.layout << " in blocks of " << block;
      EXPECT_EQ(out.skipped, c.skipped) << c.layout << " in blocks of " << block;
      EXPECT_EQ(out.layout, c.layout);
    }
  }
}

// epoch-auto's unit is the smallest in which the value is at most
// 9999-12-31 23:59:59: the edges of each range, and what is not a value.
TEST(TimeForms, EpochAutoTellsUnitsByMagnitude) {
  constexpr auto ok = LayoutReading::Status::ok;
  // An off-minute reading still carries a time, the minute that the value falls in.
  constexpr auto off = LayoutReading::Status::off_minute;
  constexpr auto bad = LayoutReading::Status::bad;
  struct Case {
    const char* value;
    LayoutReading::Status status;
    // Seconds and fractions are cut off, not rounded. 253402300800 is one past the last second, so
    // it is read as milliseconds: 253402300.8 seconds is 1978-01-11 21:31:40.8, which gives 21:31
    // and off_minute.
    CandleTime time;
  };
  // clang-format off
  const Case cases[] = {
      {"0", ok, {1970, 1, 1, 0, 0}},
      {"60", ok, {1970, 1, 1, 0, 1}},
      {"86400060", ok, {1972, 9, 27, 0, 1}},  // seconds, not milliseconds of 1970
      {"1704187800", ok, {2024, 1, 2, 9, 30}},
      {"253402260000", ok, {9999, 12, 31, 12, 40}},  // seconds, though 12 digits
      {"253402300740", ok, {9999, 12, 31, 23, 59}},
      {"253402300799", off, {9999, 12, 31, 23, 59}},  // the last second
      {"253402300800", off, {1978, 1, 11, 21, 31}},  // the first millisecond
      {"1704187800000", ok, {2024, 1, 2, 9, 30}},
      {"253402300740000", ok, {9999, 12, 31, 23, 59}},
      {"253402300799999", off, {9999, 12, 31, 23, 59}},  // the last millisecond
      {"253402300800000", off, {1978, 1, 11, 21, 31}},  // the first microsecond
      {"1704187800000000", ok, {2024, 1, 2, 9, 30}},
      {"253402300740000000", ok, {9999, 12, 31, 23, 59}},
      {"253402300799999999", off, {9999, 12, 31, 23, 59}},  // the last microsecond
      {"253402300800000000", off, {1978, 1, 11, 21, 31}},  // the first nanosecond
      {"1704187800000000000", ok, {2024, 1, 2, 9, 30}},
      {"9999999999999999999", off, {2286, 11, 20, 17, 46}},  // the largest value
      {"1704187800.0", ok, {2024, 1, 2, 9, 30}},
      {"1704187800.000000", ok, {2024, 1, 2, 9, 30}},
      {"1704187800000.0", ok, {2024, 1, 2, 9, 30}},
      {"1704187800.5", off, {2024, 1, 2, 9, 30}},
      {"1704187800.000001", off, {2024, 1, 2, 9, 30}},
      {" 1704187800 ", ok, {2024, 1, 2, 9, 30}},
      {"10000000000000000000", bad, {}},  // 20 digits
      {"1704187800.", bad, {}},
      {".5", bad, {}},
      {"1704187800.0.0", bad, {}},
      {"1704187800.x", bad, {}},
      {"-1704187800", bad, {}},
      {"+1704187800", bad, {}},
      {"1e9", bad, {}},
      {"", bad, {}},
  };
  // clang-format on
  const LayoutTimeReader reader(*parse_layout("epoch-auto"));
  // One reader serves all the cases, so values in different units follow one another. The unit has
  // to be chosen from each value alone, with nothing carried over from the one before.
  for (const Case& c : cases) {
    const std::string_view fields[] = {c.value, "1", "2", "3", "4", "5"};
    const LayoutReading reading = reader.read(fields);
    EXPECT_EQ(reading.status, c.status) << c.value;
    // A bad reading promises no time, so the empty times in the table are placeholders and are not
    // compared.
    if (c.status != bad) {
      EXPECT_EQ(reading.time, c.time) << c.value;
    }
  }
}

// Scans with no layout named and checks which one is found. Where several fit, the expected one is
// the more specific: microseconds alone give epoch-us although epoch-auto reads them too, and a
// date with midnight beside it is not taken for a date alone.
TEST(TimeForms, AutoFindsEachForm) {
  struct Case {
    const char* name;
    std::string input;
    // For a failure this is the complete message, so a change to its wording has to be made here
    // as well.
    std::string layout;  // found, or the failure
    std::size_t rows;
  };
  std::string mt4_minutes;
  // Minutes 600 to 699 are 10:00 to 11:39, so the hour has two digits without padding. Padded and
  // unpadded layouts both fit all 100 rows, and the padded one is expected.
  for (int i = 600; i < 700; ++i) {
    mt4_minutes +=
        "2024.01.02," + std::to_string(i / 60) + ":" + testing::d2(i % 60) + ":00,1,2,3,4,5\n";
  }
  // Minute bars from 10:00 to 11:00 the next day, the hours before 10 in
  // one digit or two: past the first look.
  std::string unpadded_night;
  std::string padded_night;
  // Runs from 600 to 2100 inclusive, which is 1501 rows. The first 840 are the same in both
  // strings; only at i = 1440, midnight, does one say 0:00:00 and the other 00:00:00. Detection
  // must therefore not settle on padded hours too early.
  for (int i = 600; i <= 24 * 60 + 660; ++i) {
    const std::string date = i < 24 * 60 ? "2024.01.02," : "2024.01.03,";
    // Wraps at midnight, so i = 1441 is minute 1 of 2024.01.03.
    const int minute = i % (24 * 60);
    const std::string rest = ":" + testing::d2(minute % 60) + ":00,1.1,1.2,1.0,1.1,10\n";
    unpadded_night.append(date).append(std::to_string(minute / 60)).append(rest);
    padded_night.append(date).append(testing::d2(minute / 60)).append(rest);
  }
  // clang-format off
  const Case cases[] = {
      {"one-digit hours after the first look", unpadded_night, "YYYY.MM.DD,H:MM:SS", 1501},
      {"two-digit hours after the first look", padded_night, "YYYY.MM.DD,HH:MM:SS", 1501},
      {"daily bars, a date alone", "Date,Open,High,Low,Close,Adj Close,Volume\n"
       "2014-01-02,40.37,40.5,40.1,40.2,40.2,1000\n2014-01-03,40.37,40.5,40.1,40.2,40.2,1000\n",
       "YYYY-MM-DD+date-only", 2},
      {"MT4's daily bars", "2002.01.01,0.8918,0.8925,0.8900,0.8910,100\n", "YYYY.MM.DD+date-only", 1},
      {"a compact date alone", "20140102,40.37,40.5,40.1,40.2,1000\n", "YYYYMMDD+date-only", 1},
      {"a month's name", "Date,Price,Open,High,Low,Vol.\n\"Jul 07, 2020\",1,2,3,4,5\n",
       "Mon DD, YYYY+date-only", 1},
      {"a date and midnight before a date alone", "2014-01-02,00:00,1,2,3,4,5\n",
       "YYYY-MM-DD,HH:MM", 1},
      {"the default before a date alone", "2014.01.02,00:00,1,2,3,4,5\n", "YYYY.MM.DD,HH:MM", 1},
      {"an offset with a T", "2024-01-21T23:00:00+09:00,1,2,3,4,5\n", "YYYY-MM-DDTHH:MM:SS+HH:MM", 1},
      {"an offset with a space", "2012-02-01 00:00:00+00:00,1,2,3,4,5\n",
       "YYYY-MM-DD HH:MM:SS+HH:MM", 1},
      {"microseconds", "2021-12-31 23:01:00.000000,1,2,3,4,5\n", "YYYY-MM-DD HH:MM:SS.ffffff", 1},
      {"an unpadded hour", "2024.01.02,4:28:00,1,2,3,4,5\n2024.01.02,14:28:00,1,2,3,4,5\n",
       "YYYY.MM.DD,H:MM:SS", 2},
      {"two-digit hours only", mt4_minutes, "YYYY.MM.DD,HH:MM:SS", 100},
      {"seconds then microseconds", "1735689540,1,2,3,4,5\n1735689600000000,1,2,3,4,5\n",
       "epoch-auto", 2},
      {"milliseconds and seconds with a point",
       "unix,date,symbol,open,high,low,close,volume\n1605855600.0,x,BTC,1,2,3,4,5\n"
       "1605852000000,x,BTC,1,2,3,4,5\n", "epoch-auto", 2},
      {"microseconds alone", "1735689600000000,1,2,3,4,5\n", "epoch-us", 1},
      {"nanoseconds alone", "1735689600000000000,1,2,3,4,5\n", "epoch-ns", 1},
      {"milliseconds or seconds: both fit", "253402300740,1,2,3,4,5\n",
       "in.csv: cannot tell the layout from the first records, which read alike as epoch-ms and "
       "epoch-auto: name it with --layout-of in.csv=LAYOUT", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // With three bytes at a time the first block does not even hold a whole date, so detection has
    // to gather records across blocks and reach the same answer as with the input in one piece.
    for (const std::size_t block : {std::size_t{3}, std::size_t{1} << 20}) {
      const Scanned out = scan(c.input, InputLayout{true, {}}, block);
      // One comparison covers both outcomes, and a scan that fails unexpectedly shows its message
      // in place of a layout name.
      EXPECT_EQ(out.error.empty() ? out.layout : out.error, c.layout) << c.name;
      // Shows that the records read while the layout was still undecided come out as rows too. In
      // the night cases a wrong choice of hour form would also lower the count, as rows would be
      // skipped.
      EXPECT_EQ(out.rows.size(), c.rows) << c.name;
    }
  }
}

}  // namespace
}  // namespace talvorin
