// The progress line's words and numbers, and the byte sizes in it.
#include "cli/progress_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvorin::cli {
namespace {

TEST(ProgressPrinter, LineShowsTheStageTheBytesAndTheTimeLeft) {
  struct Case {
    std::string name;
    ProgressState state;
    std::string expected;
  };
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // Each state gives the stage, the bytes done, the total and the bytes per second. Under way:
  // 1229 of 10240 MiB is 12%, and the other 9011 MiB at 180 MiB/s take 50 seconds. A rate of 0
  // leaves out the speed and the time left. A total of 0, or one smaller than the bytes done,
  // leaves out the total and the percentage.
  const std::vector<Case> cases = {
      {"at the start", {ProgressStage::reading, 0, 150, 0}, "reading: 0 B of 150 B (0%)"},
      {"under way",
       {ProgressStage::reading, 1229 * kMiB, 10240 * kMiB, 180.0 * kMiB},
       "reading: 1.2 GiB of 10.0 GiB (12%), 180.0 MiB/s, 0:50 left"},
      {"an hour left",
       {ProgressStage::sorting_runs, 0, 7200 * kMiB, 2.0 * kMiB},
       "sorting runs: 0 B of 7.0 GiB (0%), 2.0 MiB/s, 1:00:00 left"},
      {"size unknown",
       {ProgressStage::reading, 3 * kMiB, 0, 1.5 * kMiB},
       "reading: 3.0 MiB, 1.5 MiB/s"},
      {"more than known", {ProgressStage::reading, 300, 200, 0}, "reading: 300 B"},
      {"all read",
       {ProgressStage::reading, 200, 200, 100},
       "reading: 200 B of 200 B (100%), 100 B/s, 0:00 left"},
      {"merging runs", {ProgressStage::merging, 5, 10, 1}, "merging sorted runs"},
      {"writing", {ProgressStage::writing, 10, 10, 1}, "writing the output"},
      {"reports", {ProgressStage::reports, 10, 10, 1}, "writing the reports"},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_line(c.state), c.expected) << c.name;
}

TEST(ProgressPrinter, ByteSizesInPowersOf1024) {
  struct Case {
    std::uint64_t bytes;
    std::string expected;
  };
  // 1048575 is one byte short of 1 MiB and would round to 1024.0 KiB, so the next unit is
  // expected. The cast makes the shift by 40 a 64-bit one, as an int would overflow.
  const std::vector<Case> cases = {
      {0, "0 B"},        {1023, "1023 B"},     {1024, "1.0 KiB"},
      {1536, "1.5 KiB"}, {1048575, "1.0 MiB"}, {std::uint64_t{5} << 40, "5.0 TiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(byte_size_text(c.bytes), c.expected) << c.bytes;
}

}  // namespace
}  // namespace talvorin::cli
