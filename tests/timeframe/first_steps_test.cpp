// Each input's timeframe from its first keys alone (steps_of_first_keys) and
// from a file's first rows (first_look): in time order whatever the file's,
// weekends not counted as steps under fx, too few steps telling none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "merge/candle_time.h"
#include "merge/candle_writer.h"
#include "support/temp_folder.h"
#include "timeframe/first_look.h"
#include "timeframe/input_steps.h"

namespace talvorin::timeframe {
namespace {

using testing::TempFolder;

// 2024-01-08 00:00, a Monday.
constexpr EpochMinutes kMonday = 28'411'200;

auto key_at(EpochMinutes minutes) -> std::uint64_t { return time_from_minutes(minutes).key(); }

// `count` keys `step` minutes apart from `from`, weekdays only when asked.
auto keys(EpochMinutes from, int count, int step, bool weekdays = false)
    -> std::vector<std::uint64_t> {
  std::vector<std::uint64_t> out;
  // `from` moves on even when its time is left out, so the result holds exactly `count` keys
  // however many weekends the loop passes.
  for (; int(out.size()) < count; from += step) {
    // Whole days since a Monday, modulo 7: 0 to 4 are Monday to Friday, 5 and 6 the weekend. 7,200
    // minutes after kMonday is day 5 and is left out. `from` must not lie before kMonday, as a
    // negative remainder would pass for a weekday.
    if (!weekdays || (from - kMonday) / 1440 % 7 < 5) out.push_back(key_at(from));
  }
  return out;
}

auto reversed(std::vector<std::uint64_t> k) -> std::vector<std::uint64_t> {
  std::ranges::reverse(k);
  return k;
}

TEST(FirstSteps, TellEachInputsTimeframe) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> keys;
    Minutes expected;
  };
  std::vector<std::uint64_t> shuffled = keys(kMonday, 40, 5);
  // The swaps change the order and not the keys. Taken as they stand, the keys at 2 and 3 would
  // now be 140 minutes apart, so 5 relies on time order.
  std::swap(shuffled[3], shuffled[30]);
  std::swap(shuffled[10], shuffled[20]);
  // Twenty weekdays from a Monday cross three weekends, which makes 16 steps of 1,440 minutes and
  // three of 4,320 by the clock. Eight and nine rows stand on either side of the fewest steps that
  // tell a timeframe.
  const Case cases[] = {
      {"1-minute rows", keys(kMonday, 100, 1), 1},
      {"60-minute rows, newest first", reversed(keys(kMonday, 30, 60)), 60},
      {"5-minute rows out of order", shuffled, 5},
      {"daily rows over weekends", keys(kMonday, 20, 1440, true), 1440},
      {"weekly rows: every step crosses a weekend", keys(kMonday, 12, 10080), 10080},
      {"eight rows: seven steps tell none", keys(kMonday, 8, 60), 0},
      {"nine rows: eight steps", keys(kMonday, 9, 60), 60},
      {"no rows", {}, 0},
  };
  FirstKeys first;
  for (const Case& c : cases) first.inputs.push_back(c.keys);
  const std::vector<Minutes> steps = steps_of_first_keys(first, report::MarketCalendar{});
  // Stops on a wrong count, because the loop below indexes `cases` by the length of `steps`.
  ASSERT_EQ(steps.size(), std::size(cases));
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(steps[i], cases[i].expected) << cases[i].name;
}

TEST(FirstLook, ReadsTheFirstRowsOfAFile) {
  struct Case {
    std::string name;
    std::string text;
    FirstLook::Seen seen;
    Minutes step;
  };
  const auto rows = [](EpochMinutes from, int count, int step) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      char time[16];
      write_canonical_time(time, time_from_minutes(from + EpochMinutes{i} * step));
      // The time fills all 16 characters, as in 2024.01.08,00:00, and leaves no room for a
      // terminator, so the length has to be given.
      text.append(time, sizeof time).append(",1,2,3,4,5\n");
    }
    return text;
  };
  // `looked` with a step of 0 is a file that was opened but has too few rows. In the second case a
  // reading of the whole file would meet 19,999 steps of 1 minute against 4,200 of 15.
  const Case cases[] = {
      {"an H1 file", rows(kMonday, 20, 60), FirstLook::Seen::looked, 60},
      // The 1-minute rows after them, more of them, are not read.
      {"only the first rows are read",
       rows(kMonday, 4200, 15) + rows(kMonday + EpochMinutes{4200} * 15, 20000, 1),
       FirstLook::Seen::looked, 15},
      {"a short file", rows(kMonday, 3, 60), FirstLook::Seen::looked, 0},
      {"an empty file", "", FirstLook::Seen::looked, 0},
  };
  for (const Case& c : cases) {
    const TempFolder folder;
    const std::string path = folder.write("in.csv", c.text);
    const FirstLook look = first_look(path, InputLayout{}, report::MarketCalendar{});
    EXPECT_EQ(look.seen, c.seen) << c.name;
    EXPECT_EQ(look.step, c.step) << c.name;
  }
  EXPECT_EQ(first_look("-", InputLayout{}, report::MarketCalendar{}).seen,
            FirstLook::Seen::once_only);
  EXPECT_EQ(first_look("/no/such/file.csv", InputLayout{}, report::MarketCalendar{}).seen,
            FirstLook::Seen::not_opened);
}

}  // namespace
}  // namespace talvorin::timeframe
