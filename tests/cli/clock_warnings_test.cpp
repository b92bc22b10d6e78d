// talvorin-merge's warnings on a second source whose shared minutes conflict,
// run as a separate process on small series written by the test: one on
// another clock (its closes a few points off the first's once shifted), one
// whose every shared row is dropped as conflicting, and those that must stay
// quiet (too few shared minutes, identical sources, unrelated prices).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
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

constexpr std::int64_t kUnit = 100'000;  // prices in units of 0.00001

auto price_text(std::int64_t units) -> std::string {
  std::string fraction = std::to_string(units % kUnit);
  fraction.insert(0, 5 - fraction.size(), '0');
  return std::to_string(units / kUnit) + "." + fraction;
}

// Open, high, low and close in units.
struct Bar {
  std::int64_t open;
  std::int64_t high;
  std::int64_t low;
  std::int64_t close;
};

// One instrument: a random walk of closes about 1.1 (up to 100 units a bar),
// a bar for every `step` minutes from `first`, for as long as the cases ask.
class Walk {
 public:
  Walk(std::int64_t first, std::int64_t step, std::size_t bars, std::uint64_t seed)
      : first_(first), step_(step) {
    std::int64_t close = 110'000;
    for (std::size_t i = 0; i < bars; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      const std::int64_t open = close;
      close = open + static_cast<std::int64_t>(seed >> 33) % 201 - 100;
      bars_.push_back({open, std::max(open, close) + 3, std::min(open, close) - 3, close});
    }
  }
  [[nodiscard]] auto at(std::int64_t minute) const -> Bar {
    return bars_.at(static_cast<std::size_t>((minute - first_) / step_));
  }

 private:
  std::int64_t first_;
  std::int64_t step_;
  std::vector<Bar> bars_;
};

auto minute_of(int year, int month, int day, int hour, int minute) -> std::int64_t {
  return minutes_since_epoch(CandleTime{year, month, day, hour, minute});
}

// A row stamped `stamp` (minutes since the epoch) with `bar`'s prices, each
// moved by `offset` units, and `volume`.
auto row(std::int64_t stamp, const Bar& bar, std::int64_t offset = 0,
         const std::string& volume = "10") -> std::string {
  std::string text;
  append_canonical_time(text, time_from_minutes(stamp));
  for (const std::int64_t price : {bar.open, bar.high, bar.low, bar.close})
    text += "," + price_text(price + offset);
  return text + "," + volume + "\n";
}

// Bars every `step` minutes from `first`, `count` of them, stamped as they
// are: one broker's file; with another `volume`, a second source that counts
// its own.
auto rows(const Walk& walk, std::int64_t first, std::int64_t step, std::int64_t count,
          const std::string& volume = "10") -> std::string {
  std::string text;
  for (std::int64_t i = 0; i < count; ++i)
    text += row(first + i * step, walk.at(first + i * step), 0, volume);
  return text;
}

// Another broker's file of the same instrument on a clock `behind` minutes
// behind the first's: the bar of `first` + `behind` stamped `first`, and
// every price 1 to 4 units off unless `exact`.
auto rows_behind(const Walk& walk, std::int64_t first, std::int64_t step, std::int64_t count,
                 std::int64_t behind, bool exact = false) -> std::string {
  std::string text;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t stamp = first + i * step;
    text += row(stamp, walk.at(stamp + behind), exact ? 0 : 1 + i % 4);
  }
  return text;
}

// The lines of `text` last to first: a file out of time order, which the
// merge reads again once it finds so.
auto reversed(const std::string& text) -> std::string {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  std::string result;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) result += *line;
  return result;
}

struct Sources {
  std::string a;
  std::string b;
};

struct Case {
  const char* name;
  Sources sources;
  // The warning with b.csv's path for {b} and a.csv's for {a}; empty for none.
  std::string warning;
  json suggested_shift;  // b's suggested_shift_minutes
};

auto with_paths(std::string text, const std::string& a, const std::string& b) -> std::string {
  const std::pair<std::string, std::string> marks[] = {{"{a}", a}, {"{b}", b}};
  for (const auto& [mark, path] : marks) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), path);
  }
  return text;
}

// Unrelated prices: each bar's from its own walk.
auto unrelated(const Walk& a, const Walk& b, std::int64_t first, std::int64_t step,
               std::int64_t count) -> Sources {
  return {rows(a, first, step, count), rows(b, first, step, count)};
}

// The largest difference of the four prices between the two files' rows of
// the same minutes, as the warning writes it.
auto largest_difference(const Walk& a, const Walk& b, std::int64_t first, std::int64_t step,
                        std::int64_t count) -> std::string {
  std::int64_t largest = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const Bar x = a.at(first + i * step);
    const Bar y = b.at(first + i * step);
    for (const std::int64_t d :
         {x.open - y.open, x.high - y.high, x.low - y.low, x.close - y.close})
      largest = std::max(largest, d < 0 ? -d : d);
  }
  std::string text = price_text(largest);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text += '0';
  return text;
}

TEST(ClockWarnings, ASecondSourceWhoseSharedMinutesConflict) {
  const std::int64_t day = minute_of(2024, 3, 4, 0, 0);
  const std::int64_t hour = 60;
  const std::int64_t day_minutes = 24 * hour;
  // Hourly bars over a month from the day before, and minute bars over three days.
  const std::size_t hours = std::size_t{30} * 24;
  const auto three_days = static_cast<std::size_t>(3 * day_minutes);
  const Walk hourly(day - day_minutes, hour, hours, 7);
  const Walk minutes(day - day_minutes, 1, three_days, 11);
  const Walk other(day - day_minutes, 1, three_days, 12);
  const Walk other_hourly(day - day_minutes, hour, hours, 8);
  const std::string conflict_shift =
      ": 100 % of its {n} minutes shared with earlier files conflict; it agrees with the other "
      "inputs when shifted by {s}; give its clock with --zone-of\n";
  const auto shifted = [&](const char* n, const char* s) {
    std::string text = "talvorin-merge: warning: {b}" + conflict_shift;
    text.replace(text.find("{n}"), 3, n);
    text.replace(text.find("{s}"), 3, s);
    return text;
  };
  const Case cases[] = {
      {"one instrument from two brokers, 4 h apart",
       {rows(hourly, day, hour, 400), rows_behind(hourly, day, hour, 400, 4 * hour)},
       shifted("400", "+4 h"),
       240},
      {"the same, the second file out of time order",
       {rows(hourly, day, hour, 400), reversed(rows_behind(hourly, day, hour, 400, 4 * hour))},
       shifted("400", "+4 h"),
       240},
      {"the same, the other way",
       {rows(hourly, day, hour, 400), rows_behind(hourly, day, hour, 400, -4 * hour)},
       shifted("400", "-4 h"),
       -240},
      {"half an hour apart, on minute bars",
       {rows(minutes, day, 1, day_minutes), rows_behind(minutes, day, 1, day_minutes, 30)},
       shifted("1,440", "+0.5 h"),
       30},
      {"60 shared minutes, the others' bars 4 h later",
       {rows(minutes, day, 1, day_minutes), rows_behind(minutes, day + 10 * hour, 1, 60, 4 * hour)},
       shifted("60", "+4 h"),
       240},
      {"60 shared minutes, the others' bars 14 h earlier",
       {rows(minutes, day, 1, day_minutes),
        rows_behind(minutes, day + 20 * hour, 1, 60, -14 * hour)},
       shifted("60", "-14 h"),
       -840},
      {"60 shared minutes, the same bars 14 h earlier",
       {rows(minutes, day, 1, day_minutes),
        rows_behind(minutes, day + 20 * hour, 1, 60, -14 * hour, true)},
       shifted("60", "-14 h"),
       -840},
      {"59 shared minutes",
       {rows(minutes, day, 1, day_minutes), rows_behind(minutes, day + 10 * hour, 1, 59, 4 * hour)},
       "",
       nullptr},
      {"identical sources",
       {rows(hourly, day, hour, 400), rows(hourly, day, hour, 400)},
       "",
       nullptr},
      // Every shared row conflicts, but its prices agree: clock and instrument
      // are the same.
      {"a second source with volumes of its own",
       {rows(hourly, day, hour, 400), rows(hourly, day, hour, 400, "11.5")},
       "",
       nullptr},
      {"the same, one price a point off",
       {rows(hourly, day, hour, 400), rows(hourly, day, hour, 399, "11.5") +
                                          row(day + 399 * hour, hourly.at(day + 399 * hour), 1)},
       "talvorin-merge: warning: {b}: all 400 of its rows that overlap {a} were dropped as "
       "conflicting (prices differ by up to 0.00001); check the instrument and the clock\n",
       nullptr},
      {"one source a few points off on the same clock",
       {rows(hourly, day, hour, 400), rows_behind(hourly, day, hour, 400, 0)},
       "talvorin-merge: warning: {b}: all 400 of its rows that overlap {a} were dropped as "
       "conflicting (prices differ by up to 0.00004); check the instrument and the clock\n",
       nullptr},
      {"a second source of another instrument", unrelated(hourly, other_hourly, day, hour, 400),
       "talvorin-merge: warning: {b}: all 400 of its rows that overlap {a} were dropped as "
       "conflicting (prices differ by up to " +
           largest_difference(hourly, other_hourly, day, hour, 400) +
           "); check the instrument and the clock\n",
       nullptr},
      {"unrelated minute bars", unrelated(minutes, other, day, 1, day_minutes),
       "talvorin-merge: warning: {b}: all 1,440 of its rows that overlap {a} were dropped as "
       "conflicting (prices differ by up to " +
           largest_difference(minutes, other, day, 1, day_minutes) +
           "); check the instrument and the clock\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const std::string a = folder.write("a.csv", c.sources.a);
    const std::string b = folder.write("b.csv", c.sources.b);
    const std::string warning = with_paths(c.warning, a, b);
    // With a report every row is heard; with a zone alone, what the warnings need.
    const ProgramRun reported =
        run({"-o", folder.at("out.csv"), "--report", folder.at("r.json"), a, b});
    ASSERT_EQ(reported.exit_code, 0) << reported.err;
    EXPECT_EQ(reported.err, warning);
    EXPECT_EQ(json::parse(read_bytes(folder.at("r.json")))["inputs"][1]["suggested_shift_minutes"],
              c.suggested_shift);
    const ProgramRun zoned = run({"-o", folder.at("out.csv"), "--zone", "UTC", a, b});
    ASSERT_EQ(zoned.exit_code, 0) << zoned.err;
    EXPECT_EQ(zoned.err, warning);
    // A warning counts for --strict.
    const ProgramRun strict = run({"-o", folder.at("out.csv"), "--zone", "UTC", "--strict", a, b});
    EXPECT_EQ(strict.exit_code, warning.empty() ? 0 : 3);
  }
}

}  // namespace
}  // namespace talvorin
