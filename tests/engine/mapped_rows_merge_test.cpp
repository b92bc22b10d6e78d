// Merges of files whose columns a header maps: the canonical rows, which the
// scanner hands over many at once and the inputs copy in one piece, give the
// reference merge's output, in time order or not, in small blocks or large,
// and beside an input in the default layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "merge/candle_layout.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::read_bytes;
using testing::TempFolder;

auto two_digits(int n) -> std::string { return (n < 10 ? "0" : "") + std::to_string(n); }

// Row n of a file: a minute of 2 January 2024 on, open, close, high, low,
// volume in the header's order, or in the default layout.
auto reordered_line(int n) -> std::string {
  const int minute = n % 1440;
  return "2024-01-" + two_digits(2 + n / 1440) + " " + two_digits(minute / 60) + ":" +
         two_digits(minute % 60) + ":00,1.1,1.05,1.2,1.0," + std::to_string(n) + "\r\n";
}
auto plain_line(int n) -> std::string {
  const int minute = n % 1440;
  return "2024.01." + two_digits(2 + n / 1440) + "," + two_digits(minute / 60) + ":" +
         two_digits(minute % 60) + ",9.0,9.2,9.0,9.1,7\r\n";
}

TEST(MappedRowsMerge, CanonicalRowsGiveTheReferenceMergesOutput) {
  struct Case {
    const char* name;
    bool newest_first;  // the mapped input out of time order: sorted runs
    bool plain_beside;  // an input in the default layout over some of its minutes
    std::size_t read_block;  // 0: the engine's own
  };
  const Case cases[] = {
      {"in time order", false, false, 0},
      {"in time order, blocks of 100 bytes", false, false, 100},
      {"newest first", true, false, 0},
      {"newest first, blocks of 333 bytes", true, false, 333},
      {"beside a plain input", false, true, 0},
      {"newest first beside a plain input, blocks of 77 bytes", true, true, 77},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::string mapped = "begin,open,close,high,low,volume\r\n";
    for (int i = 0; i < 3000; ++i) mapped += reordered_line(c.newest_first ? 2999 - i : i);
    std::vector<std::string> inputs = {folder.write("mapped.csv", mapped)};
    std::vector<InputLayout> layouts = {InputLayout{true, {}}};
    if (c.plain_beside) {
      std::string plain;
      for (int n = 1000; n < 4000; n += 3) plain += plain_line(n);
      inputs.push_back(folder.write("plain.csv", plain));
      layouts.push_back(InputLayout{});
    }
    MergeOptions options;
    options.layouts = layouts;
    options.read_block = c.read_block;
    MergeObserver quiet;
    ASSERT_EQ(run_merge(inputs, folder.at("out.csv"), quiet, options), std::nullopt) << c.name;
    ASSERT_EQ(run_reference_merge(inputs, folder.at("expected.csv"), quiet, options), std::nullopt)
        << c.name;
    const std::string out = read_bytes(folder.at("out.csv"));
    EXPECT_EQ(out, read_bytes(folder.at("expected.csv"))) << c.name;
    EXPECT_EQ(out.substr(0, 37), "2024.01.02,00:00,1.1,1.2,1.0,1.05,0\r\n") << c.name;
  }
}

// Files in the default layout whose header puts the columns in another
// order: each row is written from its fields where they stand, without being
// arranged first, and gives the reference merge's output.
TEST(MappedRowsMerge, DefaultLayoutRowsInAnotherOrderGiveTheReferenceMergesOutput) {
  struct Case {
    const char* name;
    const char* header;
    // Row n's fields in the header's order, after the minute's date and time.
    std::string (*row)(const std::string& date, const std::string& clock, int n);
    std::size_t read_block;  // 0: the engine's own
    const char* first;  // the output's first row
  };
  const Case cases[] = {
      {"close before high and low", "date,time,open,close,high,low,volume",
       [](const std::string& d, const std::string& t, int n) {
         return d + "," + t + ",1.1,1.05,1.2,1.0," + std::to_string(n);
       },
       0, "2024.01.02,00:00,1.1,1.2,1.0,1.05,0\r\n"},
      {"without a volume, blocks of 100 bytes", "date,time,open,close,high,low",
       [](const std::string& d, const std::string& t, int) {
         return d + "," + t + ",1.1,1.05,1.2,1.0";
       },
       100, "2024.01.02,00:00,1.1,1.2,1.0,1.05,\r\n"},
      {"the volume first, a field more", "date,time,volume,open,close,high,low,note",
       [](const std::string& d, const std::string& t, int n) {
         return d + "," + t + "," + std::to_string(n) + ",1.1,1.05,1.2,1.0,x" + std::to_string(n);
       },
       77, "2024.01.02,00:00,1.1,1.2,1.0,1.05,0,x0\r\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::string mapped = std::string(c.header) + "\r\n";
    for (int n = 0; n < 3000; ++n) {
      const int minute = n % 1440;
      const std::string date = "2024.01." + two_digits(2 + n / 1440);
      const std::string clock = two_digits(minute / 60) + ":" + two_digits(minute % 60);
      mapped += c.row(date, clock, n) + "\r\n";
    }
    const std::vector<std::string> inputs = {folder.write("mapped.csv", mapped)};
    MergeOptions options;
    options.layouts = {InputLayout{true, {}}};
    options.read_block = c.read_block;
    MergeObserver quiet;
    ASSERT_EQ(run_merge(inputs, folder.at("out.csv"), quiet, options), std::nullopt) << c.name;
    ASSERT_EQ(run_reference_merge(inputs, folder.at("expected.csv"), quiet, options), std::nullopt)
        << c.name;
    const std::string out = read_bytes(folder.at("out.csv"));
    EXPECT_EQ(out, read_bytes(folder.at("expected.csv"))) << c.name;
    EXPECT_EQ(out.substr(0, std::string_view(c.first).size()), c.first) << c.name;
  }
}

}  // namespace
}  // namespace talvorin
