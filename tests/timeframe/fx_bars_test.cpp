// Two years of 1-minute FX bars (made by tests/timeframe/support/fx_bars.py,
// three minutes of every twenty) gathered by talvorin-merge --timeframe,
// against the same bars gathered by pandas with its time-zone-aware
// grouping: on New York's clock seven hours ahead and on UTC, both weeks of
// each year when New York and Europe change clocks on different Sundays
// among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "support/temp_folder.h"

namespace talvorin::timeframe {
namespace {

using testing::read_bytes;
using testing::run;
using testing::run_tool;
using testing::TempFolder;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kHelper = TALVORIN_SOURCE_DIR "/tests/timeframe/support/fx_bars.py";

TEST(FxBars, AgreeWithPandas) {
  struct Case {
    std::string clock;  // the helper's name for it
    std::string zone;  // --zone's
    std::string timeframe;
  };
  const Case cases[] = {
      {"ny7", "America/New_York+7", "1h"},
      {"ny7", "America/New_York+7", "4h"},
      {"ny7", "America/New_York+7", "1d"},
      {"ny7", "America/New_York+7", "1w"},
      {"utc", "UTC", "1h"},
      {"utc", "UTC", "4h"},
      {"utc", "UTC", "1d"},
      {"utc", "UTC", "1w"},
  };
  const TempFolder folder;
  for (const std::string clock : {"ny7", "utc"}) {
    const testing::ProgramRun made =
        run_tool({kPython, kHelper, "rows", clock, folder.at(clock + ".csv")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  for (const Case& c : cases) {
    const std::string name = c.clock + " " + c.timeframe;
    const std::string input = folder.at(c.clock + ".csv");
    const testing::ProgramRun expected =
        run_tool({kPython, kHelper, "bars", c.clock, c.timeframe, input});
    ASSERT_EQ(expected.exit_code, 0) << name << ": " << expected.err;
    const std::string output = folder.at("bars.csv");
    const testing::ProgramRun merged =
        run({"-q", "-o", output, "--zone", c.zone, "--timeframe", c.timeframe, input});
    ASSERT_EQ(merged.exit_code, 0) << name << ": " << merged.err;
    EXPECT_EQ(read_bytes(output), expected.out) << name;
    EXPECT_GT(expected.out.size(), 0U) << name;
  }
}

}  // namespace
}  // namespace talvorin::timeframe
