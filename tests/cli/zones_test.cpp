// talvorin-merge with clocks, run as a separate process: inputs on their own
// clocks merged by instant, the output shown on another, the repeated and the
// skipped hour, a source on another clock found and warned about, and the
// usage errors of the zone options.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using nlohmann::json;
using testing::ProgramRun;
using testing::read_bytes;
using testing::run;
using testing::TempFolder;

// One row a minute from `first` (local text), `count` of them, with prices
// that differ from minute to minute; `at` gives the text of each minute.
auto stamp(const CandleTime& t) -> std::string {
  std::string text;
  append_canonical_time(text, t);
  return text;
}

auto prices(std::int64_t instant) -> std::string {
  return ",1." + std::to_string(instant % 1000) + ",2,0.5,1." + std::to_string(instant % 997) +
         ",7";
}

// Rows for the instants [begin, end) (minutes since the epoch, UTC), each
// stamped on the clock `offset_at` gives (local = instant + offset).
template <class Offset>
auto rows(std::int64_t begin, std::int64_t end, Offset offset_at, const char* line_end = "\n")
    -> std::string {
  std::string text;
  for (std::int64_t at = begin; at < end; ++at)
    text += stamp(time_from_minutes(at + offset_at(at))) + prices(at) + line_end;
  return text;
}

auto utc_minute(int year, int month, int day, int hour, int minute) -> std::int64_t {
  return minutes_since_epoch(CandleTime{year, month, day, hour, minute});
}

// Athens: UTC+2, +3 in summer; the switches of 2024 at 01:00 UTC.
auto athens(std::int64_t at) -> std::int64_t {
  const bool summer = at >= utc_minute(2024, 3, 31, 1, 0) && at < utc_minute(2024, 10, 27, 1, 0);
  return summer ? 180 : 120;
}
auto zero(std::int64_t) -> std::int64_t { return 0; }

class Zones : public ::testing::Test {
 protected:
  auto merge(std::vector<std::string> args) -> ProgramRun {
    args.insert(args.begin(), {"-o", folder_.at("out.csv")});
    return run(args);
  }
  auto output() -> std::string { return read_bytes(folder_.at("out.csv")); }
  auto report() -> json { return json::parse(read_bytes(folder_.at("r.json"))); }

  TempFolder folder_;
};

TEST_F(Zones, AutumnSwitchKeepsBothPassesOfTheRepeatedHour) {
  const std::int64_t begin = utc_minute(2024, 10, 27, 0, 0) - 60;
  const std::string file = folder_.write("athens.csv", rows(begin, begin + 240, athens));
  const ProgramRun r = merge({"--zone", "Europe/Athens", "--output-zone", "UTC", file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(output(), rows(begin, begin + 240, zero, "\r\n"));

  // Shown on its own clock the rows keep their bytes, and the output's
  // repeated hour is warned about.
  const ProgramRun own = merge({"--zone", "Europe/Athens", file});
  EXPECT_EQ(own.exit_code, 0);
  EXPECT_EQ(output(), rows(begin, begin + 240, athens, "\r\n"));
  EXPECT_EQ(own.err, "talvorin-merge: warning: " + folder_.at("out.csv") +
                         ": 120 rows fall in an hour that Europe/Athens shows twice (clocks go "
                         "back), so read back its times are ambiguous; --output-zone UTC avoids "
                         "it\n");
}

TEST_F(Zones, SpringSwitchSkipsTheTimesThatDoNotExist) {
  std::string text;
  for (int minute = 0; minute < 180; ++minute)
    text +=
        stamp(time_from_minutes(utc_minute(2024, 3, 31, 2, 0) + minute)) + prices(minute) + "\n";
  const std::string file = folder_.write("spring.csv", text);
  const ProgramRun r = merge({"-q", "--zone", "Europe/Athens", "--output-zone", "UTC", "--calendar",
                              "24x7", "--report", folder_.at("r.json"), file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json got = report();
  EXPECT_EQ(got["output"]["rows"], 120);
  EXPECT_EQ(got["inputs"][0]["skipped"]["nonexistent_time"]["count"], 60);
  EXPECT_EQ(got["inputs"][0]["skipped"]["nonexistent_time"]["first"]["reason"],
            "time \"03:00\" does not exist in Europe/Athens (clocks go forward)");
  EXPECT_EQ(got["gaps"]["list"], json::array());
  EXPECT_EQ(got["inputs"][0]["zone"], "Europe/Athens");
  EXPECT_EQ(got["gaps"]["zone"], "UTC");
}

// A row whose instant or shown time would leave years 0001 to 9999 is
// skipped, counted and warned about, never written: the output reads back.
struct YearEndCase {
  const char* name;
  std::string text;
  std::vector<std::string> zones;
  std::string output;
  std::string warning;
};

class YearEnds : public Zones {
 protected:
  void expect_skipped(const YearEndCase& c) {
    const std::string file = folder_.write("ends.csv", c.text);
    std::vector<std::string> args = c.zones;
    args.insert(args.end(), {"--report", folder_.at("r.json"), file});
    const ProgramRun r = merge(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "talvorin-merge: warning: " + file + ": " + c.warning + "\n");
    EXPECT_EQ(output(), c.output);
    const json got = report();
    EXPECT_EQ(got["inputs"][0]["skipped"]["out_of_range"]["count"], 1);
    EXPECT_EQ(got["inputs"][0]["accepted"], c.output.empty() ? 0 : 1);
  }
  // The output merges again with every row used.
  void expect_read_back(const YearEndCase& c) {
    const std::string again = folder_.write("again.csv", output());
    const ProgramRun reread = run({"-o", folder_.at("again-out.csv"), again});
    ASSERT_EQ(reread.exit_code, 0) << reread.err;
    const std::string none = "talvorin-merge: warning: " + again + ": no records\n";
    EXPECT_EQ(reread.err, c.output.empty() ? none : "");
    EXPECT_EQ(read_bytes(folder_.at("again-out.csv")), c.output);
  }
};

TEST_F(YearEnds, RowsShiftedOutOfTheFourDigitYearsAreSkipped) {
  const std::vector<YearEndCase> cases = {
      {"past year 9999 on the output's clock",
       "9999.12.31,18:00,1,2,0.5,1.5,10\n9999.12.31,23:00,1,2,0.5,1.5,10\n",
       {"--output-zone", "+05:30"},
       "9999.12.31,23:30,1,2,0.5,1.5,10\r\n",
       "1 of 2 records skipped (line 2: the time in UTC falls outside years 0001 to 9999 when "
       "shifted)"},
      {"before year 1 in UTC",
       "0001.01.01,02:00,1,2,0.5,1.5,10\n",
       {"--zone", "+05:30", "--output-zone", "UTC"},
       "",
       "0 of 1 records used (line 1: the time in +05:30 falls outside years 0001 to 9999 when "
       "shifted)"},
  };
  for (const YearEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_skipped(c);
    expect_read_back(c);
  }
}

// A vendor's file stamped in UTC among files on Athens time: found and
// warned about; given its clock, it merges into every bar once.
TEST_F(Zones, ASourceOnAnotherClock) {
  const std::int64_t begin = utc_minute(2024, 3, 4, 0, 0);
  const std::int64_t end = begin + 3 * 24 * 60;
  const std::string athens_file = folder_.write("a.csv", rows(begin, end, athens));
  const std::string vendor = folder_.write("vendor.csv", rows(begin + 600, end - 600, zero));
  const ProgramRun warned =
      merge({"--zone", "Europe/Athens", "--report", folder_.at("r.json"), athens_file, vendor});
  ASSERT_EQ(warned.exit_code, 0) << warned.err;
  EXPECT_EQ(warned.err, "talvorin-merge: warning: " + vendor +
                            ": 100 % of its 3,120 minutes shared with earlier files conflict; it "
                            "agrees with the other inputs when shifted by +2 h; give its clock "
                            "with --zone-of\n");
  EXPECT_EQ(report()["inputs"][0]["suggested_shift_minutes"], nullptr);
  EXPECT_EQ(report()["inputs"][1]["suggested_shift_minutes"], 120);
  // The same without a report, the rows written on either clock (on UTC's,
  // and with CR LF, they go many at once: the dropped ones are still heard).
  for (const char* line_end : {"\n", "\r\n"}) {
    for (const char* output_zone : {"Europe/Athens", "UTC"}) {
      folder_.write("a.csv", rows(begin, end, athens, line_end));
      folder_.write("vendor.csv", rows(begin + 600, end - 600, zero, line_end));
      const ProgramRun alone =
          merge({"--zone", "Europe/Athens", "--output-zone", output_zone, athens_file, vendor});
      EXPECT_EQ(alone.err, warned.err) << output_zone << (line_end[0] == '\r' ? ", CR LF" : "");
    }
  }

  const ProgramRun given =
      merge({"--zone", "Europe/Athens", "--zone-of", "vendor.csv=UTC", "--zone-of", vendor + "=UTC",
             "--output-zone", "UTC", athens_file, vendor, "--zone-of=vendor.csv=UTC"});
  EXPECT_EQ(given.exit_code, 2);
  const ProgramRun ok = merge({"--zone", "Europe/Athens", "--zone-of", vendor + "=UTC",
                               "--output-zone", "UTC", athens_file, vendor});
  ASSERT_EQ(ok.exit_code, 0);
  EXPECT_THAT(ok.err, ::testing::Not(::testing::HasSubstr("warning")));
  EXPECT_EQ(output(), rows(begin, end, zero, "\r\n"));
}

// The FX week on New York time, whatever the files' clock: a year's weekends
// and holidays closed, the one outage a trading gap of its open minutes.
TEST_F(Zones, FxWeekOnEveryClock) {
  struct Case {
    const char* zone;
    std::int64_t (*offset)(std::int64_t);
  };
  const auto new_york_plus_7 = [](std::int64_t at) -> std::int64_t {
    const bool summer = at >= utc_minute(2024, 3, 10, 7, 0) && at < utc_minute(2024, 11, 3, 6, 0);
    return (summer ? -240 : -300) + 420;
  };
  const Case cases[] = {
      {"UTC", zero}, {"Europe/Athens", athens}, {"America/New_York+7", new_york_plus_7}};
  const std::int64_t outage = utc_minute(2024, 6, 5, 10, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    std::string text;
    // Open: the day on New York + 7 h is Monday to Friday and not 25 December
    // or 1 January; every 5th minute, so that the year stays small.
    for (std::int64_t at = utc_minute(2024, 1, 2, 0, 0); at < utc_minute(2025, 1, 2, 0, 0);
         at += 5) {
      const CandleTime fx_day = time_from_minutes(at + new_york_plus_7(at));
      const std::int64_t days =
          minutes_since_epoch({fx_day.year, fx_day.month, fx_day.day, 0, 0}) / 1440;
      const int weekday = int((days % 7 + 7 + 3) % 7);
      const bool closed = weekday >= 5 || (fx_day.month == 12 && fx_day.day == 25) ||
                          (fx_day.month == 1 && fx_day.day == 1);
      if (closed || (at >= outage && at < outage + 60)) continue;
      text += stamp(time_from_minutes(at + c.offset(at))) + prices(at) + "\n";
    }
    const std::string file = folder_.write("year.csv", text);
    const ProgramRun r =
        merge({"-q", "--zone", c.zone, "--calendar", "fx", "--report", folder_.at("r.json"), file});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json gaps = report()["gaps"];
    EXPECT_EQ(gaps["trading"], json({{"count", 1}, {"missing_bars", 12}}));
    for (const json& gap : gaps["list"]) {
      if (gap["kind"] == "trading") {
        EXPECT_EQ(gap["open_bars"], 12) << gap.dump();
      }
    }
  }
}

// Rows shown on another clock: their date and time in the canonical form,
// every later field as it was, quoted or long.
TEST_F(Zones, RewrittenRowsKeepTheirOtherFields) {
  const std::string wide(300, 'w');
  const std::string file =
      folder_.write("x.csv",
                    "2024.1.2,0:30,1,2,3,4,5\n2024.01.02,01:00,\"1,5\",2,3,4,5,\"q\"\"\"\n"
                    " 2024.01.02 , 01:30 ,1,2,3,4,5," +
                        wide + "\n2024.01.02,02:00,1,2,3,4,5,\n");
  ASSERT_EQ(merge({"--zone", "+02:00", "--output-zone", "UTC", file}).exit_code, 0);
  EXPECT_EQ(output(),
            "2024.01.01,22:30,1,2,3,4,5\r\n2024.01.01,23:00,\"1,5\",2,3,4,5,\"q\"\"\"\r\n"
            "2024.01.01,23:30,1,2,3,4,5," +
                wide + "\r\n2024.01.02,00:00,1,2,3,4,5,\r\n");
}

// Athens left local mean time (+01:34:52) at 22:26:08 UTC on 1916-07-27, a
// fraction of a minute: a picture of a gap across that change is drawn (it
// once walked the gap's days without end).
TEST_F(Zones, PictureOfAGapAcrossAnOffsetChangedAtAFractionOfAMinute) {
  const std::string file = folder_.write(
      "y.csv",
      "1900.01.08,00:00,1,2,1,1,5\n2024.01.05,00:01,1,2,1,1,5\n2024.01.05,00:02,1,2,1,1,5\n");
  const ProgramRun r = merge({"-q", "--zone", "Europe/Athens", "--calendar", "24x7", "--coverage",
                              folder_.at("c.svg"), file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(read_bytes(folder_.at("c.svg")).find("</svg>"), std::string::npos);
}

// The conflicts file and the picture tell times on the output's clock, as
// the output and the JSON report do.
TEST_F(Zones, ConflictsAndPictureOnTheOutputsClock) {
  const struct Case {
    const char* name;
    std::vector<std::string> zones;
    std::string kept;  // the rows of the first file; the second conflicts at the first
    std::string conflict_line;  // the start of the conflicts file's line
    std::string lane_title;  // the end of the first input's lane title
    std::string axis_label;
  } cases[] = {
      {"inputs and output in Athens",
       {"--zone", "Europe/Athens"},
       "2024.01.02,00:00,1,2,0.5,1.5,7\n2024.01.02,00:01,1,2,0.5,1.5,7\n",
       "2024-01-02T00:00,",
       ", 2024-01-02T00:00 to 2024-01-02T00:01</title>",
       ">01-02 00:00</text>"},
      {"inputs on UTC, output in Kolkata",
       {"--output-zone", "Asia/Kolkata"},
       "2024.01.02,08:00,1,2,0.5,1.5,7\n2024.01.02,09:00,1,2,0.5,1.5,7\n",
       "2024-01-02T13:30,",
       ", 2024-01-02T13:30 to 2024-01-02T14:30</title>",
       ">01-02 14:00</text>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = folder_.write("a.csv", c.kept);
    const std::string b = folder_.write("b.csv", c.kept.substr(0, 17) + "9,2,0.5,1.5,7\n");
    std::vector<std::string> args = c.zones;
    args.insert(args.end(), {"-q", "--calendar", "24x7", "--conflicts", folder_.at("k.csv"),
                             "--coverage", folder_.at("c.svg"), a, b});
    const ProgramRun r = merge(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string conflicts = read_bytes(folder_.at("k.csv"));
    const std::size_t line = conflicts.find("\r\n") + 2;
    EXPECT_EQ(conflicts.substr(line, c.conflict_line.size()), c.conflict_line) << conflicts;
    const std::string svg = read_bytes(folder_.at("c.svg"));
    EXPECT_NE(svg.find(c.lane_title), std::string::npos) << svg;
    EXPECT_NE(svg.find(c.axis_label), std::string::npos) << svg;
  }
}

TEST_F(Zones, UsageErrors) {
  const std::string a = folder_.write("a.csv", "2024.01.02,10:00,1,2,3,4,5\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--zone", "Mars/Olympus", a},
       "unknown time zone 'Mars/Olympus' (e.g. Europe/Athens, UTC, +03:00, America/New_York+7)"},
      {{"--output-zone", "Europe/Atlantis", a},
       "unknown time zone 'Europe/Atlantis' (e.g. Europe/Athens, UTC, +03:00, "
       "America/New_York+7)"},
      {{"--zone-of", a + "=America/New_York+15", a},
       "unknown time zone 'America/New_York+15' (e.g. Europe/Athens, UTC, +03:00, "
       "America/New_York+7)"},
      {{"--zone-of", "b.csv=UTC", a}, "--zone-of names b.csv, which is not among the input files"},
      {{"--zone-of", "UTC", a}, "option --zone-of needs FILE=ZONE, not UTC"},
      {{a, "--zone"}, "option --zone needs a time zone"},
  };
  for (const auto& [args, message] : cases) {
    const ProgramRun r = merge(args);
    EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(r.err, ::testing::StartsWith("talvorin-merge: " + message + "\n"));
  }
  // A file name holding '=' splits at the last one.
  const std::string odd = folder_.write("x=y.csv", "2024.01.02,10:00,1,2,3,4,5\n");
  EXPECT_EQ(merge({"--zone-of", odd + "=UTC", odd}).exit_code, 0);
}

TEST_F(Zones, HolidaysFile) {
  const std::string a = folder_.write(
      "a.csv",
      "2024.07.03,20:58,1,2,3,4,5\n2024.07.03,20:59,1,2,3,4,5\n2024.07.04,21:00,1,2,3,4,5\n");
  const std::string days = folder_.write("days.txt", "# closed\n2024-07-04\n");
  ASSERT_EQ(merge({"-q", "--holidays", days, "--report", folder_.at("r.json"), a}).exit_code, 0);
  EXPECT_EQ(report()["gaps"]["trading"]["count"], 0);
  ASSERT_EQ(merge({"-q", "--report", folder_.at("r.json"), a}).exit_code, 0);
  EXPECT_EQ(report()["gaps"]["trading"]["count"], 1);
  const std::string bad = folder_.write("bad.txt", "2024-07-04\nJuly 4th\n");
  const ProgramRun r = merge({"--holidays", bad, a});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: " + bad + ": line 2: \"July 4th\" is not a date (YYYY-MM-DD)\n");
}

// What a holidays file may be: any line end and a byte-order mark read; no
// regular file, or one over 1 MiB, a usage error before anything is read;
// a long bad line quoted cut, as the report quotes a field.
TEST_F(Zones, HolidaysFileShapes) {
  const std::string a = folder_.write(
      "a.csv",
      "2024.07.03,20:58,1,2,3,4,5\n2024.07.03,20:59,1,2,3,4,5\n2024.07.04,21:00,1,2,3,4,5\n");
  const std::string fifo = folder_.at("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string usage =
      "\nUsage: talvorin-merge [OPTION]... -o OUTPUT FILE...\n"
      "Try 'talvorin-merge --help' for more.\n";
  const std::string limit(std::size_t(1) << 20, '#');
  const struct Case {
    const char* name;
    std::string path;
    int exit_code;
    std::string err;
  } cases[] = {
      {"a byte-order mark",
       folder_.write("bom.txt",
                     "\xEF\xBB\xBF"
                     "2024-07-04\n"),
       0, ""},
      {"CR line ends", folder_.write("cr.txt", "# closed\r2024-07-04\r"), 0, ""},
      {"CR LF line ends", folder_.write("crlf.txt", "\xEF\xBB\xBF# closed\r\n2024-07-04\r\n"), 0,
       ""},
      {"1 MiB", folder_.write("limit.txt", "2024-07-04\n" + limit.substr(11)), 0, ""},
      {"a line after a CR", folder_.write("line.txt", "2024-07-04\r\rJuly 4th\n"), 1,
       "Error: " + folder_.at("line.txt") + ": line 3: \"July 4th\" is not a date (YYYY-MM-DD)\n"},
      {"a long bad line", folder_.write("long.txt", std::string(100000, 'x')), 1,
       "Error: " + folder_.at("long.txt") + ": line 1: \"" + std::string(40, 'x') +
           "\xE2\x80\xA6\" is not a date (YYYY-MM-DD)\n"},
      {"a byte-order mark later",
       folder_.write("bom2.txt",
                     "2024-07-04\n\xEF\xBB\xBF"
                     "2024-07-05\n"),
       1,
       "Error: " + folder_.at("bom2.txt") +
           ": line 2: \"\xEF\xBB\xBF"
           "2024-07-05\" is not a date "
           "(YYYY-MM-DD)\n"},
      {"over 1 MiB", folder_.write("big.txt", limit + "\n"), 2,
       "talvorin-merge: --holidays " + folder_.at("big.txt") + ": larger than 1 MiB" + usage},
      {"a directory", folder_.path(), 2,
       "talvorin-merge: --holidays " + folder_.path() + ": not a regular file" + usage},
      {"a device", "/dev/zero", 2,
       "talvorin-merge: --holidays /dev/zero: not a regular file" + usage},
      {"a FIFO", fifo, 2, "talvorin-merge: --holidays " + fifo + ": not a regular file" + usage},
  };
  for (const Case& c : cases) {
    const ProgramRun r = merge({"-q", "--holidays", c.path, "--report", folder_.at("r.json"), a});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.exit_code == 0) {
      EXPECT_EQ(report()["gaps"]["trading"]["count"], 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace talvorin
