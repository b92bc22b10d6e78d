// The lists of --files-from and --files0-from split into paths: line ends,
// empty entries, and a NUL in a list of lines.
#include "cli/input_lists.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace talvorin::cli {
namespace {

using namespace std::string_literals;
using Paths = std::vector<std::string>;

// Under the line separator a CR goes only when an LF follows it, so "c\rd.csv" keeps its CR and "
// a b.csv " its spaces. Under nul, line ends belong to the names. Empty entries are dropped in
// both modes.
TEST(InputLists, SplitIntoPaths) {
  struct Case {
    std::string name;
    // A std::string, not a char pointer: the cases with a NUL use s literals, which carry their
    // length, where a pointer would end the bytes at the first NUL.
    std::string bytes;
    ListSeparator separator;
    Paths paths;
    std::string error;
  };
  const Case cases[] = {
      {"LF", "a.csv\nb.csv\n", ListSeparator::line, {"a.csv", "b.csv"}, ""},
      {"CR LF", "a.csv\r\nb.csv\r\n", ListSeparator::line, {"a.csv", "b.csv"}, ""},
      {"no last line end", "a.csv\nb.csv", ListSeparator::line, {"a.csv", "b.csv"}, ""},
      {"empty lines skipped",
       "\n\r\na.csv\n\n\nb.csv\r\n\r\n",
       ListSeparator::line,
       {"a.csv", "b.csv"},
       ""},
      {"spaces and a lone CR kept",
       " a b.csv \nc\rd.csv\n",
       ListSeparator::line,
       {" a b.csv ", "c\rd.csv"},
       ""},
      {"empty", "", ListSeparator::line, {}, ""},
      {"NUL in a list of lines",
       "a.csv\0b.csv\0"s,
       ListSeparator::line,
       {},
       "holds a NUL byte; a list of NUL-separated names is read by --files0-from"},
      {"NUL", "a.csv\0b c.csv\0"s, ListSeparator::nul, {"a.csv", "b c.csv"}, ""},
      {"NUL, line ends in names",
       "a\nb.csv\0c\r\n.csv"s,
       ListSeparator::nul,
       {"a\nb.csv", "c\r\n.csv"},
       ""},
      {"NUL, empty names skipped", "\0\0a.csv\0\0"s, ListSeparator::nul, {"a.csv"}, ""},
  };
  for (const Case& c : cases) {
    const SplitList list = split_input_list(c.bytes, c.separator);
    // Paths and error are both compared, so a refused list must come back without the "a.csv" that
    // stood before its NUL.
    EXPECT_EQ(list.paths, c.paths) << c.name;
    EXPECT_EQ(list.error, c.error) << c.name;
  }
}

TEST(InputLists, ReadFromAFile) {
  const testing::TempFolder folder;
  struct Case {
    std::string name;
    std::string path;
    // No value means that the read failed, which an empty string could not tell from an empty
    // file.
    std::optional<std::string> bytes;
    std::string error;
  };
  const Case cases[] = {
      {"a file", folder.write("list", "a.csv\n"), "a.csv\n", ""},
      {"missing", folder.at("none"), std::nullopt, "cannot read: No such file or directory"},
      {"a folder", folder.path(), std::nullopt, "cannot read: Is a directory"},
  };
  for (const Case& c : cases) {
    // Declared anew for each case, so a successful read is checked to leave it empty.
    std::string error;
    EXPECT_EQ(read_input_list(c.path, error), c.bytes) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace talvorin::cli
