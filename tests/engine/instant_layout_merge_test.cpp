// Layouts whose rows are UTC instants on clocks: times with their own offset
// or Z, and epoch values of any unit, are placed by instant whatever the
// input's zone and shown on the output's clock; the streaming merge gives
// the reference's bytes and counts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clock/input_clock.h"
#include "clock/time_zone.h"
#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/support/engine_run.h"
#include "engine/support/recording_audit.h"
#include "merge/candle_layout.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::Result;
using testing::run;
using testing::streaming;
using testing::TempFolder;

struct Input {
  const char* zone;
  const char* layout;  // "" for the default, "auto"
  std::string text;
};

struct Case {
  const char* name;
  std::vector<Input> inputs;
  const char* output_zone;
  std::string output;
};

// Fills `clocks` and the layouts in step, one entry per input in the order of the inputs. `clocks`
// has to come in without inputs, as entries are appended, and has to outlive the returned options,
// which point to it.
auto options_for(const Case& c, MergeClocks& clocks) -> MergeOptions {
  MergeOptions options;
  for (const Input& input : c.inputs) {
    clocks.inputs.push_back(TimeZone::parse(input.zone).value_or(TimeZone()));
    const std::string name = input.layout;
    if (name == "auto") {
      options.layouts.push_back(InputLayout{true, {}});
    } else {
      const auto layout = name.empty() ? std::optional<CandleLayout>{} : parse_layout(name);
      // EXPECT and not ASSERT, because an ASSERT can only stand in a function returning void. An
      // empty name skips the parse and takes the default layout.
      EXPECT_TRUE(name.empty() || layout) << name;
      options.layouts.push_back(InputLayout{false, layout.value_or(CandleLayout{})});
    }
  }
  clocks.output = TimeZone::parse(c.output_zone).value_or(TimeZone());
  options.clocks = &clocks;
  return options;
}

// Offsets decide the minute: 23:00+09:00, 15:01+01:00 and 09:02-05:00 are 14:00, 14:01 and 14:02
// UTC, shown in Athens, two hours ahead in January, as 16:00 to 16:02. In the auto case 16:00 in
// Athens and 14:00+00:00 are one instant, so row a of the first input stays and row c is dropped.
// The epoch values, milliseconds and then microseconds, are 23:59 and 00:00 UTC, nine hours later
// in Tokyo. Midnight at +02:00 is 22:00 UTC of the day before.
auto cases() -> std::vector<Case> {
  return {
      {"an offset, not the input's zone",
       {{"Asia/Tokyo", "YYYY-MM-DDTHH:MM:SS+HH:MM",
         "2024-01-21T23:00:00+09:00,1,2,3,4,5\n2024-01-21T15:01:00+01:00,1,2,3,4,5\n"
         "2024-01-21T09:02:00-05:00,1,2,3,4,5\n"}},
       "Europe/Athens",
       "2024.01.21,16:00,1,2,3,4,5\r\n2024.01.21,16:01,1,2,3,4,5\r\n"
       "2024.01.21,16:02,1,2,3,4,5\r\n"},
      {"Z, not the input's zone",
       {{"+05:00", "YYYY-MM-DDTHH:MM:SSZ", "2024-01-02T09:30:00Z,1,2,3,4,5\n"}},
       "UTC",
       "2024.01.02,09:30,1,2,3,4,5\r\n"},
      {"an offset found by auto, against a local file",
       {{"Europe/Athens", "", "2024.01.21,16:00,a,1,2,3,4\n2024.01.21,16:05,b,1,2,3,4\n"},
        {"America/New_York", "auto",
         "time,open,high,low,close,volume\n2024-01-21 14:00:00+00:00,c,1,2,3,4\n"
         "2024-01-21 14:01:00+00:00,d,1,2,3,4\n"}},
       "UTC",
       "2024.01.21,14:00,a,1,2,3,4\r\n2024.01.21,14:01,d,1,2,3,4\r\n"
       "2024.01.21,14:05,b,1,2,3,4\r\n"},
      {"epoch values of changing units",
       {{"Asia/Tokyo", "epoch-auto", "1735689540000,1,2,3,4,5\n1735689600000000,1,2,3,4,5\n"}},
       "Asia/Tokyo",
       "2025.01.01,08:59,1,2,3,4,5\r\n2025.01.01,09:00,1,2,3,4,5\r\n"},
      {"a date alone is on the input's clock",
       {{"+02:00", "YYYY-MM-DD+date-only", "2024-01-02,1,2,3,4,5\n"}},
       "UTC",
       "2024.01.01,22:00,1,2,3,4,5\r\n"},
  };
}

TEST(InstantLayoutMerge, RowsAreTheirOwnInstants) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < c.inputs.size(); ++i)
      inputs.push_back(folder.write("in" + std::to_string(i) + ".csv", c.inputs[i].text));
    // Declared outside the block loop, since the options and their copies below share this one
    // object by pointer.
    MergeClocks clocks;
    const MergeOptions options = options_for(c, clocks);
    const Result reference = run(run_reference_merge, inputs, folder.at("reference.csv"), options);
    ASSERT_EQ(reference.error, std::nullopt);
    // The reference is held to the written output first, so a mistake common to both merges cannot
    // pass as agreement.
    EXPECT_EQ(reference.output, c.output);
    // 0 leaves the block size to the merge; 3 bytes is shorter than the times in these inputs, so
    // each of them is cut across blocks.
    for (const std::size_t block : {std::size_t{0}, std::size_t{3}}) {
      MergeOptions blocked = options;
      blocked.read_block = block;
      const Result stream = run(streaming, inputs, folder.at("stream.csv"), blocked);
      ASSERT_EQ(stream.error, std::nullopt);
      EXPECT_EQ(stream.output, c.output) << "in blocks of " << block;
      EXPECT_EQ(stream.summary.merged, reference.summary.merged);
      // The cases state no counts, so these are checked against the reference's alone.
      EXPECT_EQ(stream.summary.dupes, reference.summary.dupes);
    }
  }
}

}  // namespace
}  // namespace talvorin
