// What an input that gave no row would read as, named in its warning.
#include "cli/layout_hint.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace talvorin::cli {
namespace {

using testing::TempFolder;

// A hint appears only where a layout other than the default is recognised. The default layout,
// text that fits none, an empty file and a missing one all give an empty string, so the caller has
// nothing to append.
TEST(LayoutHint, NamesTheLayoutAutoFinds) {
  struct Case {
    const char* name;
    // Null and "" differ: the empty file is written, the missing one is not.
    const char* bytes;  // null: no such file
    std::string expected;
  };
  const Case cases[] = {
      {"ISO times in one field",
       "2024-03-01 10:00:00,1,2,0.5,1,5\n2024-03-01 10:01:00,1,2,0.5,1,5\n",
       "it reads as YYYY-MM-DD HH:MM:SS: use --layout auto"},
      {"a byte-order mark first",
       "\xEF\xBB\xBF"
       "20240301;100000;1;2;0.5;1;5\n20240301;100100;1;2;0.5;1;5\n",
       "it reads as YYYYMMDD;HHMMSS: use --layout auto"},
      {"a known export's header",
       "Date,Open,High,Low,Close,Adj Close,Volume\n2014-01-02,1,2,0.5,1,1,5\n",
       "it reads as yahoo, YYYY-MM-DD+date-only: use --layout auto"},
      {"the default layout: nothing to add", "2024.03.01,10:00,1,2,0.5,1,5\n", ""},
      {"no layout at all", "hello,world\nfoo bar,baz,1,2,3\n", ""},
      {"an empty file", "", ""},
      {"no such file", nullptr, ""},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    // Cases with bytes reuse in.csv, each replacing the last. No case writes missing.csv, so its
    // path names no file.
    const std::string path =
        c.bytes == nullptr ? folder.at("missing.csv") : folder.write("in.csv", c.bytes);
    EXPECT_EQ(layout_hint(path), c.expected) << c.name;
  }
  EXPECT_EQ(layout_hint("-"), "") << "standard input is read once, by the merge";
}

}  // namespace
}  // namespace talvorin::cli
