// What an input read to its end without a fault may still need a look at:
// a size that changed between its opening and its end, a last line cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/input_rows.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::TempFolder;

TEST(InputNotes, SizeChangedOrLastLineCutShort) {
  const std::string row = "2024.01.01,00:00,1,2,0,1,1234\n";
  const std::string changed =
      "the file changed while it was read (30 bytes when opened, 60 read, 60 now): merge it "
      "again once it is complete";
  const std::string cut =
      "the last line has no line end and is shorter than the line before it: it may be cut off";
  struct Case {
    std::string name;
    std::string at_open;  // the file when opened
    std::string appended;  // then, before it is read
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"as it was", row, "", {}},
      {"grown after opening", row, row, {changed}},
      {"grown by a line cut short",
       row,
       "2024.01.01,00:01,1,2,0,1,1234\n2024.01.01,00:02,1,2",
       {"the file changed while it was read (30 bytes when opened, 80 read, 80 now): merge it "
        "again once it is complete",
        cut}},
      {"cut short", row + "2024.01.01,00:01,1,2,0,1,12", "", {cut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.write("in.csv", c.at_open);
    InputRowsSettings settings;
    settings.keep_rows = false;
    InputRows rows(path, 0, settings);
    rows.open(false);
    std::ofstream(path, std::ios::app | std::ios::binary) << c.appended;
    rows.run_to_end();
    EXPECT_EQ(rows.state(), InputRows::State::ended);
    EXPECT_EQ(rows.notes(), c.expected);
  }
}

}  // namespace
}  // namespace talvorin
