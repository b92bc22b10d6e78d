// talvorin-merge over files on a clock in either time order, run as a
// separate process: a broker's export written newest first keeps every row
// across the autumn change, and a file that changes direction is warned of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "clock/time_zone.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::ProgramRun;
using testing::read_bytes;
using testing::run;
using testing::TempFolder;

auto utc_minute(int year, int month, int day, int hour, int minute) -> std::int64_t {
  return minutes_since_epoch(CandleTime{year, month, day, hour, minute});
}

// One row per instant (UTC minutes), stamped on the clock named `zone`.
auto rows_on(const char* zone, const std::vector<std::int64_t>& instants,
             const char* line_end = "\n") -> std::string {
  const TimeZone clock = TimeZone::parse(zone).value();
  std::string text;
  for (const std::int64_t at : instants) {
    append_canonical_time(text, time_from_minutes(at + clock.offset_at(at)));
    text += ",1." + std::to_string(at % 1000) + ",2,0.5,1.5,7" + line_end;
  }
  return text;
}

auto run_of(std::int64_t from, std::int64_t to) -> std::vector<std::int64_t> {
  std::vector<std::int64_t> minutes;
  for (std::int64_t m = from; m != to; m += from < to ? 1 : -1) minutes.push_back(m);
  return minutes;
}

auto join(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b)
    -> std::vector<std::int64_t> {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FileDirection : public ::testing::Test {
 protected:
  auto merge(std::vector<std::string> args) -> ProgramRun {
    args.insert(args.begin(), {"-o", folder_.at("out.csv")});
    return run(args);
  }
  auto output() -> std::string { return read_bytes(folder_.at("out.csv")); }

  // `file` on `zone`, shown in UTC and on its own clock (whose repeated
  // hour `own_clock_warning` warns of): the rows `in_utc` and `on_own_clock`.
  void expect_merged(const std::string& file, const char* zone, const std::string& in_utc,
                     const std::string& on_own_clock, const std::string& own_clock_warning) {
    SCOPED_TRACE(std::string(zone) + " " + file);
    const ProgramRun utc = merge({"--zone", zone, "--output-zone", "UTC", file});
    ASSERT_EQ(utc.exit_code, 0) << utc.err;
    EXPECT_EQ(utc.out, "Rows loaded : 300\nDuplicates  : 0\nFinal rows  : 300\n");
    EXPECT_EQ(utc.err, "");
    EXPECT_EQ(output(), in_utc);
    const ProgramRun own = merge({"--zone", zone, file});
    ASSERT_EQ(own.exit_code, 0) << own.err;
    EXPECT_EQ(own.err, own_clock_warning);
    EXPECT_EQ(output(), on_own_clock);
  }

  TempFolder folder_;
};

// 300 one-minute rows around the autumn change, in either order: all 300
// out, the same bytes, shown in UTC or on the file's own clock.
TEST_F(FileDirection, EitherOrderKeepsEveryRowAcrossTheAutumnChange) {
  struct Case {
    const char* zone;
    std::int64_t first;  // UTC
    std::string own_clock_warning;  // of the output's repeated hour
  };
  const std::string out = folder_.at("out.csv");
  const std::vector<Case> cases = {
      {"Europe/Athens", utc_minute(2024, 10, 26, 23, 0),
       "talvorin-merge: warning: " + out +
           ": 120 rows fall in an hour that Europe/Athens shows twice (clocks go back), so read "
           "back its times are ambiguous; --output-zone UTC avoids it\n"},
      {"America/New_York", utc_minute(2024, 11, 3, 3, 30),
       "talvorin-merge: warning: " + out +
           ": 120 rows fall in an hour that America/New_York shows twice (clocks go back), so "
           "read back its times are ambiguous; --output-zone UTC avoids it\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> instants = run_of(c.first, c.first + 300);
    const std::string in_utc = rows_on("UTC", instants, "\r\n");
    const std::string on_own_clock = rows_on(c.zone, instants, "\r\n");
    const std::string oldest_first = folder_.write("oldest.csv", rows_on(c.zone, instants));
    std::reverse(instants.begin(), instants.end());
    const std::string newest_first = folder_.write("newest.csv", rows_on(c.zone, instants));
    for (const std::string& file : {oldest_first, newest_first})
      expect_merged(file, c.zone, in_utc, on_own_clock, c.own_clock_warning);
  }
}

// A file on a clock whose rows run one way, then the other for many rows,
// is warned of once, naming the line where it turns; lines are the file's.
TEST_F(FileDirection, AFileThatChangesDirectionIsWarnedOf) {
  struct Case {
    const char* name;
    std::string header;
    std::vector<std::int64_t> minutes;  // after the start
    std::vector<std::string> options;
    int exit_code;
    std::string warning;  // after "talvorin-merge: warning: FILE: "
  };
  const std::vector<Case> cases = {
      {"oldest first, then newest first",
       "",
       join(run_of(0, 50), run_of(200, 150)),
       {"--zone", "Europe/Athens"},
       0,
       "its rows run oldest first up to line 51, then newest first; a repeated hour (clocks go "
       "back) is read oldest first throughout"},
      {"newest first, then oldest first",
       "",
       join(run_of(100, 50), run_of(200, 250)),
       {"--zone", "America/New_York"},
       0,
       "its rows run newest first up to line 50, then oldest first; a repeated hour (clocks go "
       "back) is read newest first throughout"},
      {"with a header, on a fixed offset, strict",
       "Date,Time,Open,High,Low,Close,Volume\n",
       join(run_of(0, 50), run_of(200, 150)),
       {"--zone", "+02:00", "--strict"},
       3,
       "its rows run oldest first up to line 52, then newest first; a repeated hour (clocks go "
       "back) is read oldest first throughout"},
      {"with a report, whose audit hears the turn too",
       "",
       join(run_of(0, 50), run_of(200, 150)),
       {"--zone", "Europe/Athens", "--report", "/dev/null"},
       0,
       "its rows run oldest first up to line 51, then newest first; a repeated hour (clocks go "
       "back) is read oldest first throughout"},
      {"a few rows out of place",
       "",
       join(join(run_of(0, 50), run_of(80, 70)), run_of(100, 140)),
       {"--zone", "Europe/Athens"},
       0,
       ""},
      {"no clock given", "", join(run_of(0, 50), run_of(200, 150)), {}, 0, ""},
      {"quiet",
       "",
       join(run_of(0, 50), run_of(200, 150)),
       {"-q", "--zone", "Europe/Athens"},
       0,
       ""},
  };
  const std::int64_t start = utc_minute(2024, 6, 3, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> instants;
    for (const std::int64_t m : c.minutes) instants.push_back(start + m);
    const std::string file = folder_.write("turns.csv", c.header + rows_on("UTC", instants));
    std::vector<std::string> args = c.options;
    args.push_back(file);
    const ProgramRun r = merge(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err, c.warning.empty()
                         ? ""
                         : "talvorin-merge: warning: " + file + ": " + c.warning + "\n");
  }
}

}  // namespace
}  // namespace talvorin
