// talvorin-merge --timeframe from the outside: bars from inputs of different
// timeframes, an input that cannot make the bars, the warning on a merge of
// different timeframes, --complete-bars, volumes that are no numbers, and the
// usage errors of the options.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/support/json_shape.h"
#include "cli/support/program_run.h"
#include "support/temp_folder.h"

namespace talvorin::timeframe {
namespace {

// What every usage error ends with.
const std::string kUsage =
    "Usage: talvorin-merge [OPTION]... -o OUTPUT FILE...\nTry 'talvorin-merge --help' for more.\n";

using testing::read_bytes;
using testing::run;
using testing::TempFolder;

// A row of minute `m` of 2024-01-02 whose prices tell the minute.
auto row(int m, const std::string& volume, int hour = 0) -> std::string {
  char text[96];
  // Open and close are 1 plus the minute in thousandths, the high one thousandth more, and the low
  // falls as the minute rises. A gathered bar thus shows its first and last rows: minutes 0 to 14
  // give 1.000, 1.015, 0.985 and 1.014. `hour` changes the time alone, so rows of different hours
  // can have equal prices.
  std::snprintf(text, sizeof text, "2024.01.02,%02d:%02d,1.%03d,1.%03d,0.%03d,1.%03d,", hour, m, m,
                m + 1, 999 - m, m);
  // `volume` is appended as it is, so a text with commas in it, such as 1.25,x,y, adds fields
  // after the seventh.
  return text + volume + "\r\n";
}

auto rows(int from, int to, int step, const std::string& volume, int hour = 0) -> std::string {
  std::string text;
  // `to` is left out, and must be at most 60, since minutes do not carry into the hour.
  for (int m = from; m < to; m += step) text += row(m, volume, hour);
  return text;
}

TEST(TimeframeCli, MergesAndGathers) {
  struct Case {
    std::string name;
    testing::NamedFiles inputs;
    std::vector<std::string> options;
    int exit_code;
    std::string output;  // "-": none written
    std::string out;
    std::string err;
  };
  // The 5-minute file has 10 rows, minutes 0 to 45, and the 1-minute file 30, minutes 30 to 59.
  // They share 30, 35, 40 and 45, so 40 rows less 4 duplicates leave 36.
  const std::string summary = "Rows loaded : 40\nDuplicates  : 4\nFinal rows  : 36\n";
  // The first input wins a shared minute, which the volumes show: the bar at 00:30 sums three rows
  // of 5 and twelve of 1.5 to 33.0, the one at 00:45 one of 5 and fourteen of 1.5 to 26.0, and M30
  // joins both to 59.0. Of minutes 0 to 40, the bar at 00:30 gets 11 of its 15 rows and so is the
  // incomplete one. The 7-minute file has nine rows, just enough steps to tell its timeframe.
  // Refused inputs and usage errors both exit with 2, but only the latter end with kUsage.
  const Case cases[] = {
      {"a 5-minute and a 1-minute input to 15m",
       {{"m5.csv", rows(0, 50, 5, "5")}, {"m1.csv", rows(30, 60, 1, "1.5")}},
       {"--calendar", "24x7", "--timeframe", "15m"},
       0,
       "2024.01.02,00:00,1.000,1.011,0.989,1.010,15\r\n"
       "2024.01.02,00:15,1.015,1.026,0.974,1.025,15\r\n"
       "2024.01.02,00:30,1.030,1.045,0.955,1.044,33.0\r\n"
       "2024.01.02,00:45,1.045,1.060,0.940,1.059,26.0\r\n",
       summary + "m5.csv holds 5-minute bars\nm1.csv holds 1-minute bars\nBars: 4 of 15m\n",
       "talvorin-merge: warning: m5.csv holds 5-minute bars, the other inputs 1-minute; see "
       "--timeframe\n"},
      {"the platforms' spelling",
       {{"m5.csv", rows(0, 50, 5, "5")}, {"m1.csv", rows(30, 60, 1, "1.5")}},
       {"-q", "--calendar", "24x7", "--timeframe", "M30"},
       0,
       "2024.01.02,00:00,1.000,1.026,0.974,1.025,30\r\n"
       "2024.01.02,00:30,1.030,1.060,0.940,1.059,59.0\r\n",
       "",
       ""},
      {"an H1 input refused for 5m",
       {{"h1.csv",
         [] {
           std::string text;
           // Twelve rows, one at the start of each hour, give eleven steps of 60 minutes, enough
           // for the timeframe to be told and then refused.
           for (int h = 0; h < 12; ++h) text += row(0, "1", h);
           return text;
         }()}},
       {"--calendar", "24x7", "--timeframe", "5m"},
       2,
       "-",
       "",
       "talvorin-merge: h1.csv: holds 60-minute bars, longer than the 5-minute bars of "
       "--timeframe 5m\n"},
      {"an input that fails is told as the failure it is",
       {{"h1.csv",
         [] {
           std::string text;
           for (int h = 0; h < 12; ++h) text += row(0, "1", h);
           return text;
         }()},
        {"bad.csv", row(0, "1") + "\xff\r\n"}},
       {"--calendar", "24x7", "--timeframe", "5m"},
       1,
       "-",
       "",
       "talvorin-merge: bad.csv: line 2, column 1: invalid UTF-8 byte 0xFF at offset 44 (no "
       "character starts with this byte)\n"},
      {"a 7-minute input refused for 15m",
       {{"m7.csv", rows(0, 60, 7, "1")}},
       {"--calendar", "24x7", "--timeframe", "15m"},
       2,
       "-",
       "",
       "talvorin-merge: m7.csv: holds 7-minute bars, which do not divide the 15-minute bars of "
       "--timeframe 15m\n"},
      {"--complete-bars leaves out the bar of fewer rows",
       {{"m1.csv", rows(0, 41, 1, "2")}},
       {"--calendar", "24x7", "--timeframe", "15m", "--complete-bars"},
       0,
       "2024.01.02,00:00,1.000,1.015,0.985,1.014,30\r\n"
       "2024.01.02,00:15,1.015,1.030,0.970,1.029,30\r\n",
       "Rows loaded : 41\nDuplicates  : 0\nFinal rows  : 41\nBars: 2 of 15m (1 incomplete, left "
       "out)\n",
       ""},
      {"without it the bar is written and counted",
       {{"m1.csv", rows(0, 41, 1, "2")}},
       {"--calendar", "24x7", "--timeframe", "15m"},
       0,
       "2024.01.02,00:00,1.000,1.015,0.985,1.014,30\r\n"
       "2024.01.02,00:15,1.015,1.030,0.970,1.029,30\r\n"
       "2024.01.02,00:30,1.030,1.041,0.959,1.040,22\r\n",
       "Rows loaded : 41\nDuplicates  : 0\nFinal rows  : 41\nBars: 3 of 15m (1 incomplete)\n",
       ""},
      {"a volume that is no number empties the sum; fields 8 on are not carried",
       {{"m1.csv", rows(0, 10, 1, "1.25,x,y") + row(10, "n/a") + rows(11, 20, 1, "0.5")}},
       {"-q", "--calendar", "24x7", "--timeframe", "10m"},
       0,
       "2024.01.02,00:00,1.000,1.010,0.990,1.009,12.50\r\n"
       "2024.01.02,00:10,1.010,1.020,0.980,1.019,\r\n",
       "",
       ""},
      {"--session-start without --timeframe",
       {{"m1.csv", rows(0, 10, 1, "1")}},
       {"--session-start", "09:30"},
       2,
       "-",
       "",
       "talvorin-merge: --session-start needs --timeframe\n" + kUsage},
      {"--complete-bars without --timeframe",
       {{"m1.csv", rows(0, 10, 1, "1")}},
       {"--complete-bars"},
       2,
       "-",
       "",
       "talvorin-merge: --complete-bars needs --timeframe\n" + kUsage},
      {"an unknown timeframe",
       {{"m1.csv", rows(0, 10, 1, "1")}},
       {"--timeframe", "7m"},
       2,
       "-",
       "",
       "talvorin-merge: unknown timeframe 7m (1m, 2m, 3m, 4m, 5m, 6m, 10m, 12m, 15m, 20m, 30m, "
       "1h, 2h, 3h, 4h, 6h, 8h, 12h, 1d, 1w or 1mo, or M1, M5, M15, M30, H1, H4, D1, W1, "
       "MN1)\n" +
           kUsage},
      {"a bad session start",
       {{"m1.csv", rows(0, 10, 1, "1")}},
       {"--timeframe", "1h", "--session-start", "9:30"},
       2,
       "-",
       "",
       "talvorin-merge: invalid session start '9:30' (HH:MM, for example 09:30)\n" + kUsage},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that an out.csv from an earlier one cannot pass for this
    // one's output or break the check that none was written.
    const TempFolder folder;
    std::vector<std::string> args = {"-o", "out.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testing::ProgramRun r = testing::run_on(folder, args, c.inputs);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.output == "-") {
      // A refused run must leave no output file behind, not even an empty one.
      EXPECT_FALSE(std::filesystem::exists(folder.at("out.csv"))) << c.name;
    } else {
      EXPECT_EQ(read_bytes(folder.at("out.csv")), c.output) << c.name;
    }
  }
}

// The report's timeframe section and each input's timeframe, in the shape
// the schema gives.
TEST(TimeframeCli, ReportTellsTheBars) {
  using json = nlohmann::json;
  struct Case {
    std::string name;
    std::vector<std::string> options;
    json timeframe;  // null: no section
    json input_timeframes;
  };
  // Both bar cases have one incomplete bar because the 1-minute rows stop at minute 55. At 15m the
  // bar at 00:45 lacks four minutes, and the three bars before it are whole, the first two made of
  // 5-minute rows. At H1 the single bar, 00:00, lacks the same minutes, and --complete-bars leaves
  // it out, so `bars` is 0 while the count stays 1. A session from 22:00 still puts hourly bars on
  // the full hour.
  const Case cases[] = {
      {"15m, one bar incomplete",
       {"--calendar", "24x7", "--timeframe", "15m"},
       {{"timeframe", "15m"},
        {"session_start", "00:00 UTC"},
        {"bars", 4},
        {"incomplete",
         {{"count", 1}, {"left_out", false}, {"first", json::array({"2024-01-02T00:45"})}}},
        {"volumes_not_numbers", 0}},
       json::array({5, 1})},
      {"H1 from 22:00 with --complete-bars on New York+7",
       {"--zone", "America/New_York+7", "--timeframe", "H1", "--session-start", "22:00",
        "--complete-bars"},
       {{"timeframe", "1h"},
        {"session_start", "22:00 America/New_York+7"},
        {"bars", 0},
        {"incomplete",
         {{"count", 1}, {"left_out", true}, {"first", json::array({"2024-01-02T00:00"})}}},
        {"volumes_not_numbers", 0}},
       json::array({5, 1})},
      {"no --timeframe: the inputs' timeframes only",
       {"--calendar", "24x7"},
       nullptr,
       json::array({5, 1})},
  };
  const json schema = json::parse(read_bytes(TALVORIN_SOURCE_DIR "/docs/merge-report.schema.json"));
  for (const Case& c : cases) {
    const TempFolder folder;
    folder.write("m5.csv", rows(0, 50, 5, "5"));
    // Ends before minute 56, which is what leaves the last bar short in the cases above.
    folder.write("m1.csv", rows(30, 56, 1, "1"));
    std::vector<std::string> args = {"-q", "-o", "out.csv", "--report", "report.json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The order matters: the report lists its inputs as given here, and the expected timeframes
    // are 5 and then 1.
    args.insert(args.end(), {"m5.csv", "m1.csv"});
    const testing::ProgramRun r = run(args, {folder.path(), ""});
    // Stops the test on a failed run, since the report parsed next might not be there.
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    const json report = json::parse(read_bytes(folder.at("report.json")));
    // Comparing with an empty vector rather than testing for emptiness makes a failure print the
    // errors themselves.
    EXPECT_EQ(testing::shape_errors(report, schema), std::vector<std::string>{}) << c.name;
    // Without --timeframe the key must be absent altogether; a section that is present but null
    // would fail here.
    if (c.timeframe.is_null()) {
      EXPECT_FALSE(report.contains("timeframe")) << c.name;
    } else {
      EXPECT_EQ(report["timeframe"], c.timeframe) << c.name;
    }
    // Begins as an array, so that a report without inputs compares as an empty list and not as
    // null.
    json steps = json::array();
    for (const json& input : report["inputs"]) steps.push_back(input["timeframe"]);
    EXPECT_EQ(steps, c.input_timeframes) << c.name;
  }
}

}  // namespace
}  // namespace talvorin::timeframe
