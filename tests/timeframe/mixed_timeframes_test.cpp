// talvorin-merge tells inputs of different timeframes in every merge, the
// plain one too: each input's timeframe in the summary and a warning for the
// odd one, from each input's first rows; nothing when they hold one
// timeframe or a file is too short to tell.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/support/program_run.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"
#include "support/temp_folder.h"

namespace talvorin::timeframe {
namespace {

using testing::run;
using testing::TempFolder;

// 2024-01-08 00:00, a Monday, in minutes since the epoch.
constexpr EpochMinutes kMonday = 28'411'200;

// `count` rows `step` minutes apart from `from`, oldest first; the weekends
// left out when `weekdays`.
auto bars(EpochMinutes from, int count, int step, bool weekdays = false) -> std::string {
  std::string text;
  // `count` falls only when a row is written, while `at` moves on after a `continue` too, so
  // skipped weekends don't shorten the file.
  for (EpochMinutes at = from; count > 0; at += step) {
    // Day 0 is kMonday's own weekday, so 5 and 6 are Saturday and Sunday; this holds for times
    // from kMonday on.
    const EpochMinutes day = (at - kMonday) / 1440 % 7;
    if (weekdays && day >= 5) continue;
    char time[16];
    write_canonical_time(time, time_from_minutes(at));
    text.append(time, sizeof time).append(",1.1,1.2,1.0,1.1,10\r\n");
    --count;
  }
  return text;
}

// The same, newest first.
auto bars_backwards(EpochMinutes from, int count, int step) -> std::string {
  std::string text;
  // Starts at the last bar and steps down to `from` itself: 30 bars of 60 minutes begin 1,740
  // minutes after it. The times are those of bars() with the same arguments, so the duplicates can
  // be counted in the same way.
  for (EpochMinutes at = from + EpochMinutes{count - 1} * step; at >= from; at -= step) {
    char time[16];
    write_canonical_time(time, time_from_minutes(at));
    text.append(time, sizeof time).append(",1.1,1.2,1.0,1.1,10\r\n");
  }
  return text;
}

TEST(MixedTimeframes, ToldInAPlainMerge) {
  struct Case {
    std::string name;
    testing::NamedFiles inputs;
    std::vector<std::string> options;
    // 3 is what --strict makes of the warning. With -q nothing is printed, so the exit code is the
    // one sign left; the last two cases give --strict as well and expect 0, which proves that no
    // warning was counted.
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::string warning_h1 =
      "talvorin-merge: warning: h1.csv holds 60-minute bars, the other inputs 1-minute; see "
      "--timeframe\n";
  // Duplicates are times that an earlier input already holds. In the first case the hours 0 to 49
  // fall within m1.csv's 3,000 minutes and the hours 50 and 51 within m1b.csv's 100, which makes
  // 52, and 3,200 - 52 = 3,148. The newest-first file shares 10 hours with 600 minutes, the daily
  // one just its first midnight. Inputs of one timeframe overlap from minute 60 to 2,999, which is
  // 2,940 rows. Eight hourly rows give seven steps, one too few to tell.
  const Case cases[] = {
      {"a 60-minute input among 1-minute ones",
       {{"m1.csv", bars(kMonday, 3000, 1)},
        {"h1.csv", bars(kMonday, 100, 60)},
        {"m1b.csv", bars(kMonday + 3000, 100, 1)}},
       {},
       0,
       "Rows loaded : 3,200\nDuplicates  : 52\nFinal rows  : 3,148\n"
       "m1.csv holds 1-minute bars\nh1.csv holds 60-minute bars\nm1b.csv holds 1-minute bars\n",
       warning_h1},
      {"--strict counts it",
       {{"m1.csv", bars(kMonday, 3000, 1)}, {"h1.csv", bars(kMonday, 100, 60)}},
       {"--strict", "-q"},
       3,
       "",
       ""},
      {"a newest-first 60-minute input",
       {{"m1.csv", bars(kMonday, 600, 1)}, {"h1.csv", bars_backwards(kMonday, 30, 60)}},
       {},
       0,
       "Rows loaded : 630\nDuplicates  : 10\nFinal rows  : 620\n"
       "m1.csv holds 1-minute bars\nh1.csv holds 60-minute bars\n",
       warning_h1},
      {"daily bars over weekends are 1-day under the default calendar",
       {{"m1.csv", bars(kMonday, 600, 1)}, {"d1.csv", bars(kMonday, 20, 1440, true)}},
       {},
       0,
       "Rows loaded : 620\nDuplicates  : 1\nFinal rows  : 619\n"
       "m1.csv holds 1-minute bars\nd1.csv holds 1-day bars\n",
       "talvorin-merge: warning: d1.csv holds 1-day bars, the other inputs 1-minute; see "
       "--timeframe\n"},
      {"inputs of one timeframe: nothing told",
       {{"m1.csv", bars(kMonday, 3000, 1)}, {"m1b.csv", bars(kMonday + 60, 3000, 1)}},
       {"--strict"},
       0,
       "Rows loaded : 6,000\nDuplicates  : 2,940\nFinal rows  : 3,060\n",
       ""},
      {"a file too short to tell: nothing told",
       {{"m1.csv", bars(kMonday, 3000, 1)}, {"h1.csv", bars(kMonday, 8, 60)}},
       {"--strict"},
       0,
       "Rows loaded : 3,008\nDuplicates  : 8\nFinal rows  : 3,000\n",
       ""},
  };
  for (const Case& c : cases) {
    const TempFolder folder;
    std::vector<std::string> args = {"-o", "out.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testing::ProgramRun r = testing::run_on(folder, args, c.inputs);
    // The merged file itself is not compared here: the exit code, the summary and the warning are
    // what these cases are about.
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

}  // namespace
}  // namespace talvorin::timeframe
