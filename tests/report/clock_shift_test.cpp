// The shift found for an input from its shared minutes and the rows written
// around them: by a fifth of the median difference of closes, or within the
// price tolerance where the rows as they stand are not, on 60 minutes or more.
#include "report/clock_shift.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "merge/candle_time.h"
#include "merge/candle_writer.h"

namespace talvorin::report {
namespace {

auto row_text(Minutes time, const std::string& close, const std::string& rest = "10") {
  std::string text;
  append_canonical_time(text, time_from_minutes(time));
  return text + ",1.00000,1.00020,0.99990," + close + "," + rest;
}

struct Feed {
  // Input 1's close at each of its shared minutes: the others' 4 h later
  // (1.00010) and a few units more.
  const char* own_close = "1.00012";
  std::uint64_t shared = 60;
  std::uint64_t conflicting = 60;  // as the collector counted them
  const char* tolerance = "0";
  std::string rest = "10";  // of input 0's rows, from field 7 on
  bool start_over = false;  // after the rows, before the suggestion
};

// Input 0 writes a row a minute for 2,000 minutes, its close 1.00000 but for
// a pulse of 1.00010 an hour long; input 1 shares `shared` minutes 4 h
// before the pulse.
auto suggestion(const Feed& feed) -> std::optional<Minutes> {
  const Minutes start = minutes_since_epoch(CandleTime{2024, 3, 4, 0, 0});
  const Minutes first = start + 800;
  const Minutes pulse = first + 240;
  ClockShifts shifts(2);
  shifts.set_tolerance(*DecimalNumber::parse(feed.tolerance));
  std::uint64_t index = 0;
  for (Minutes time = start; time < start + 2000; ++time) {
    const bool high = time >= pulse && time < pulse + 60;
    const std::string kept = row_text(time, high ? "1.00010" : "1.00000", feed.rest);
    shifts.on_kept(time, 0, kept);
    if (time < first || index >= feed.shared) continue;
    const std::string own = row_text(time, feed.own_close);
    shifts.add_shared(1, index++, time, split_row(own), split_row(kept));
  }
  if (feed.start_over) shifts.start_over();
  return shifts.suggest(1, feed.shared, feed.conflicting);
}

TEST(ClockShifts, FarCloserOnceShifted) {
  const struct Case {
    const char* name;
    Feed feed;
    std::optional<Minutes> expected;
  } cases[] = {
      {"a sixth of the median difference", {}, 240},
      {"a quarter of it", {.own_close = "1.00013"}, std::nullopt},
      {"a quarter, within the tolerance", {.own_close = "1.00013", .tolerance = "0.00003"}, 240},
      {"a quarter, beyond the tolerance",
       {.own_close = "1.00013", .tolerance = "0.00002"},
       std::nullopt},
      {"59 shared minutes", {.shared = 59, .conflicting = 59}, std::nullopt},
      {"fewer than half of them conflicting", {.conflicting = 29}, std::nullopt},
      {"the others' rows too long to keep", {.rest = std::string(120, '7')}, std::nullopt},
      {"the merge started again", {.start_over = true}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(suggestion(c.feed), c.expected) << c.name;
}

}  // namespace
}  // namespace talvorin::report
