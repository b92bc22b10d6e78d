// Rows moved by MergeOptions::shifts (--stamped-at close): their keys and
// their written date and time, a day back across a month and a year, on
// their own clock or shown on another, CR LF and LF lines, rows moved out of
// year 1 passed over; the streaming merge and the reference give the same
// output, counts, audit calls and first keys, whatever the read blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock/time_zone.h"
#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/support/engine_run.h"
#include "engine/support/recording_audit.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::RecordingAudit;
using testing::Result;
using testing::run;
using testing::streaming;
using testing::TempFolder;

struct Case {
  std::string name;
  std::vector<std::string> inputs;
  std::vector<std::int64_t> shifts;
  std::vector<std::string> zones;  // each input's, then the output's; empty: no clocks
  std::string output;
  std::uint64_t loaded;
  std::uint64_t merged;
};

// Runs both merges of `c` in blocks of `block` bytes (0: as they come) and
// holds them to its output and to each other.
void check_both(const Case& c, const std::vector<std::string>& inputs, const TempFolder& folder,
                const MergeClocks* clocks, std::size_t block) {
  MergeOptions options;
  options.shifts = c.shifts;
  options.read_block = block;
  options.clocks = clocks;
  FirstKeys reference_keys;
  FirstKeys stream_keys;
  RecordingAudit reference_audit(inputs.size());
  RecordingAudit stream_audit(inputs.size());
  options.first_keys = &reference_keys;
  const Result reference =
      run(run_reference_merge, inputs, folder.at("reference.csv"), options, &reference_audit);
  options.first_keys = &stream_keys;
  const Result stream = run(streaming, inputs, folder.at("stream.csv"), options, &stream_audit);
  ASSERT_EQ(reference.error, std::nullopt);
  ASSERT_EQ(stream.error, std::nullopt);
  EXPECT_EQ(reference.output, c.output);
  EXPECT_EQ(stream.output, c.output);
  EXPECT_EQ(stream.summary.loaded, c.loaded);
  EXPECT_EQ(stream.summary.merged, c.merged);
  EXPECT_EQ(reference.summary.loaded, c.loaded);
  EXPECT_EQ(reference.summary.merged, c.merged);
  EXPECT_EQ(stream_audit.per_input, reference_audit.per_input);
  EXPECT_EQ(stream_keys.inputs, reference_keys.inputs);
}

TEST(StampShift, MovesRowsAlikeInBothMerges) {
  const Case cases[] = {
      {"an H1 input moved back 60 minutes under 1-minute rows",
       {"2024.01.02,00:00,a,1,2,3,4\r\n2024.01.02,00:01,b,1,2,3,4\r\n",
        "2024.01.02,01:00,h,1,2,3,4\r\n2024.01.02,02:00,i,1,2,3,4\r\n"},
       {0, -60},
       {},
       "2024.01.02,00:00,a,1,2,3,4\r\n2024.01.02,00:01,b,1,2,3,4\r\n"
       "2024.01.02,01:00,i,1,2,3,4\r\n",
       4,
       3},
      {"a D1 input moved back a day, across a month and a year",
       {"2024.01.01,00:00,a,1,2,3,4\n2024.02.01,00:00,b,1,2,3,4\n2024.03.01,00:00,c,1,2,3,4\n"},
       {-1440},
       {},
       "2023.12.31,00:00,a,1,2,3,4\r\n2024.01.31,00:00,b,1,2,3,4\r\n"
       "2024.02.29,00:00,c,1,2,3,4\r\n",
       3,
       3},
      {"the input moved is the second; the first keeps its times",
       {"2024.01.02,00:00,a,1,2,3,4\r\n", "2024.01.03,00:00,d,1,2,3,4\r\n"},
       {0, -1440},
       {},
       "2024.01.02,00:00,a,1,2,3,4\r\n",
       2,
       1},
      {"on Athens' clock shown in UTC, moved back an hour",
       {"2024.07.01,03:00,a,1,2,3,4\r\n2024.07.01,04:00,b,1,2,3,4\r\n"},
       {-60},
       {"Europe/Athens", "UTC"},
       "2024.06.30,23:00,a,1,2,3,4\r\n2024.07.01,00:00,b,1,2,3,4\r\n",
       2,
       2},
      {"on one clock for all, a moved row shown on it",
       {"2024.07.01,03:00,a,1,2,3,4\r\n", "2024.07.01,02:00,b,1,2,3,4\r\n"},
       {-60, 0},
       {"Europe/Athens", "Europe/Athens", "Europe/Athens"},
       "2024.07.01,02:00,a,1,2,3,4\r\n",
       2,
       1},
      {"a row moved before year 1 is passed over",
       {"0001.01.01,00:30,a,1,2,3,4\r\n0001.01.01,01:30,b,1,2,3,4\r\n"},
       {-60},
       {},
       "0001.01.01,00:30,b,1,2,3,4\r\n",
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < c.inputs.size(); ++i)
      inputs.push_back(folder.write("in" + std::to_string(i) + ".csv", c.inputs[i]));
    MergeClocks clocks;
    for (std::size_t i = 0; i + 1 < c.zones.size(); ++i)
      clocks.inputs.push_back(TimeZone::parse(c.zones[i]).value());
    if (!c.zones.empty()) clocks.output = TimeZone::parse(c.zones.back()).value();
    for (const std::size_t block : {std::size_t{0}, std::size_t{7}})
      check_both(c, inputs, folder, c.zones.empty() ? nullptr : &clocks, block);
  }
}

}  // namespace
}  // namespace talvorin
