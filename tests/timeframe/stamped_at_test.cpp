// talvorin-merge --stamped-at and --stamped-at-of from the outside: an input
// stamped at its bars' close has its rows moved back by its timeframe, told
// from its first rows, before the merge; a file whose timeframe cannot be
// told, or is longer than a day, or that is read only once, is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/support/program_run.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"
#include "support/temp_folder.h"

namespace talvorin::timeframe {
namespace {

const std::string kUsage =
    "Usage: talvorin-merge [OPTION]... -o OUTPUT FILE...\nTry 'talvorin-merge --help' for more.\n";

using testing::read_bytes;
using testing::run;
using testing::TempFolder;

// 2024-01-08 00:00, a Monday, in minutes since the epoch.
constexpr EpochMinutes kMonday = 28'411'200;

// `count` times `step` minutes apart from `from`, the weekends left out
// when `weekdays`.
auto times(EpochMinutes from, int count, int step, bool weekdays = false)
    -> std::vector<EpochMinutes> {
  std::vector<EpochMinutes> at;
  for (; int(at.size()) < count; from += step) {
    if (!weekdays || (from - kMonday) / 1440 % 7 < 5) at.push_back(from);
  }
  return at;
}

// A row at each time moved by `shift`, its open field `tag` and its number;
// the first `skip` left out.
auto rows_at(const std::vector<EpochMinutes>& at, const std::string& tag, EpochMinutes shift = 0,
             std::size_t skip = 0) -> std::string {
  std::string text;
  for (std::size_t i = skip; i < at.size(); ++i) {
    char time[16];
    write_canonical_time(time, time_from_minutes(at[i] + shift));
    text.append(time, sizeof time).append("," + tag + std::to_string(i) + ",1,2,3,4\r\n");
  }
  return text;
}

auto bars(EpochMinutes from, int count, int step, const std::string& tag) -> std::string {
  return rows_at(times(from, count, step), tag);
}

TEST(StampedAt, MovesRowsBackByTheTimeframe) {
  struct Case {
    std::string name;
    testing::NamedFiles inputs;
    std::vector<std::string> options;
    int exit_code;
    std::string output;  // "-": none written
    std::string err;
  };
  const Case cases[] = {
      {"an H1 file stamped at the close, among 1-minute rows",
       {{"m1.csv", bars(kMonday, 3, 1, "m")}, {"h1.csv", bars(kMonday + 60, 10, 60, "h")}},
       {"--stamped-at-of", "h1.csv=close"},
       0,
       // The moved row at 00:00 is a duplicate of m1.csv's, which comes first.
       rows_at(times(kMonday, 3, 1), "m") + rows_at(times(kMonday + 60, 10, 60), "h", -60, 1),
       ""},
      {"a D1 file over weekends moved back a day",
       {{"d1.csv", rows_at(times(kMonday + 1440, 15, 1440, true), "d")}},
       {"--stamped-at", "close"},
       0,
       "2024.01.08,00:00,d0,1,2,3,4\r\n2024.01.09,00:00,d1,1,2,3,4\r\n"
       "2024.01.10,00:00,d2,1,2,3,4\r\n2024.01.11,00:00,d3,1,2,3,4\r\n"
       "2024.01.14,00:00,d4,1,2,3,4\r\n2024.01.15,00:00,d5,1,2,3,4\r\n"
       "2024.01.16,00:00,d6,1,2,3,4\r\n2024.01.17,00:00,d7,1,2,3,4\r\n"
       "2024.01.18,00:00,d8,1,2,3,4\r\n2024.01.21,00:00,d9,1,2,3,4\r\n"
       "2024.01.22,00:00,d10,1,2,3,4\r\n2024.01.23,00:00,d11,1,2,3,4\r\n"
       "2024.01.24,00:00,d12,1,2,3,4\r\n2024.01.25,00:00,d13,1,2,3,4\r\n"
       "2024.01.28,00:00,d14,1,2,3,4\r\n",
       ""},
      {"--stamped-at-of open over --stamped-at close",
       {{"m1.csv", bars(kMonday, 2, 1, "m")}, {"h1.csv", bars(kMonday + 60, 9, 60, "h")}},
       {"--stamped-at", "close", "--stamped-at-of", "m1.csv=open"},
       0,
       rows_at(times(kMonday, 2, 1), "m") + rows_at(times(kMonday + 60, 9, 60), "h", -60, 1),
       ""},
      {"too few rows to tell the timeframe",
       {{"h1.csv", bars(kMonday, 8, 60, "h")}},
       {"--stamped-at-of", "h1.csv=close"},
       2,
       "-",
       "talvorin-merge: h1.csv: too few rows to tell its timeframe for --stamped-at close\n"},
      {"bars longer than a day",
       {{"w1.csv", bars(kMonday, 12, 10080, "w")}},
       {"--stamped-at", "close"},
       2,
       "-",
       "talvorin-merge: w1.csv: holds 1-week bars; --stamped-at close moves bars of a day at "
       "most\n"},
      {"a value other than open or close",
       {{"h1.csv", bars(kMonday, 12, 60, "h")}},
       {"--stamped-at-of", "h1.csv=end"},
       2,
       "-",
       "talvorin-merge: invalid --stamped-at-of value 'end' (open or close)\n" + kUsage},
      {"a file that is not an input",
       {{"h1.csv", bars(kMonday, 12, 60, "h")}},
       {"--stamped-at-of", "h2.csv=close"},
       2,
       "-",
       "talvorin-merge: --stamped-at-of names h2.csv, which is not an input\n" + kUsage},
  };
  for (const Case& c : cases) {
    const TempFolder folder;
    std::vector<std::string> args = {"-q", "-o", "out.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testing::ProgramRun r = testing::run_on(folder, args, c.inputs);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.output == "-") {
      EXPECT_FALSE(std::filesystem::exists(folder.at("out.csv"))) << c.name;
    } else {
      EXPECT_EQ(read_bytes(folder.at("out.csv")), c.output) << c.name;
    }
  }
}

// Standard input is read once: it cannot be looked at first.
TEST(StampedAt, RefusesStandardInput) {
  const TempFolder folder;
  const std::string input = folder.write("h1.csv", bars(kMonday, 12, 60, "h"));
  const testing::ProgramRun r = run({"-o", "out.csv", "--stamped-at", "close", "-"},
                                    {folder.path(), ""}, testing::Streams::reading(input));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "talvorin-merge: -: can be read only once, so its timeframe cannot be told before the "
            "merge for --stamped-at close\n");
  EXPECT_FALSE(std::filesystem::exists(folder.at("out.csv")));
}

}  // namespace
}  // namespace talvorin::timeframe
