// The conflicts file from rows told to it, without a merge: cells that a
// spreadsheet would run as formulas are written as text.
#include "report/conflicts_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace talvorin::report {
namespace {

// One conflict of `kept_row` in `kept_file` with a plain row of "b.csv".
auto conflicts_line(const std::string& kept_file, const std::string& kept_row) -> std::string {
  testing::TempFolder folder;
  // The rows below name their input by its index in this list: 0 is `kept_file`, 1 is "b.csv".
  const std::vector<std::string> inputs = {kept_file, "b.csv"};
  ConflictsFile file(inputs);
  const std::string path = folder.at("conflicts.csv");
  // open() and commit() return an empty optional on success and an error otherwise.
  EXPECT_EQ(file.open(path), std::nullopt);
  // The values 1 to 5 turn up as the second of each pair in the expected lines, so a kept value
  // and a dropped one can be told apart there.
  const std::string dropped_row = "2024.01.07,22:00,1,2,3,4,5";
  const CandleTime time{2024, 1, 7, 22, 0};
  const AuditRow kept{0, 3, time, kept_row};
  const AuditRow dropped{1, 4, time, dropped_row};
  file.write(kept, split_row(kept_row), dropped, split_row(dropped_row),
             {DuplicateKind::conflicting, Differs::other, std::nullopt});
  // The file is read back at `path` only after commit(), when the writing has been completed.
  EXPECT_EQ(file.commit(), std::nullopt);
  const std::string bytes = testing::read_bytes(path);
  // Drops the header, leaving the one conflict line. The min keeps substr from throwing when the
  // file is shorter than the header, so that case fails as an empty line in the comparison.
  return bytes.substr(std::min(bytes.size(), kConflictsHeader.size()));
}

// A leading apostrophe marks a cell as text. It is added before a formula sign, tab or CR at the
// start of a cell, but not before a complete signed number: -1.5 and -1e-3 stay, while -1e and
// -1-1 become '-1e and '-1-1. For a quoted field it goes inside the quotes, so "=1,2" becomes
// "'=1,2". The fields after the seventh form one cell of raw text, where a first character that is
// itself a quote needs no apostrophe.
TEST(ConflictsFile, FormulasAreWrittenAsText) {
  const struct Case {
    const char* name;
    std::string kept_file;
    std::string kept_row;
    std::string expected;
  } cases[] = {
      {"plain", "a.csv", "2024.01.07,22:00,1,2,3,4,5,x",
       "2024-01-07T22:00,a.csv,3,b.csv,4,other,,1,1,2,2,3,3,4,4,5,5,x,\r\n"},
      {"a link as file name", R"(=HYPERLINK("http://x","a").csv)", "2024.01.07,22:00,1,2,3,4,5",
       "2024-01-07T22:00,\"'=HYPERLINK(\"\"http://x\"\",\"\"a\"\").csv\",3,b.csv,4,other,,"
       "1,1,2,2,3,3,4,4,5,5,,\r\n"},
      {"names starting + - @", "-a.csv", "2024.01.07,22:00,+b,-c,@d,=e,\tf",
       "2024-01-07T22:00,'-a.csv,3,b.csv,4,other,,'+b,1,'-c,2,'@d,3,'=e,4,'\tf,5,,\r\n"},
      {"signed numbers stay", "+1.csv", "2024.01.07,22:00,-1.5,+2 ,-.5,-1e-3,+7E+2,-3",
       "2024-01-07T22:00,'+1.csv,3,b.csv,4,other,,-1.5,1,+2 ,2,-.5,3,-1e-3,4,+7E+2,5,-3,\r\n"},
      {"signs that are no number", "a.csv", "2024.01.07,22:00,-,+.,-1e,-1-1,- 1,+1+1",
       "2024-01-07T22:00,a.csv,3,b.csv,4,other,,'-,1,'+.,2,'-1e,3,'-1-1,4,'- 1,5,'+1+1,\r\n"},
      {"inside the quotes", "a.csv", R"(2024.01.07,22:00,"=1,2","-1,5",3,4,5,"@x,y")",
       "2024-01-07T22:00,a.csv,3,b.csv,4,other,,\"'=1,2\",1,\"'-1,5\",2,3,3,4,4,5,5,"
       "\"\"\"@x,y\"\"\",\r\n"},
      {"the rest as one cell", "a.csv", "2024.01.07,22:00,1,2,3,4,5,=1+1,2",
       "2024-01-07T22:00,a.csv,3,b.csv,4,other,,1,1,2,2,3,3,4,4,5,5,\"'=1+1,2\",\r\n"},
      {"a CR first, quoted", "\rx.csv", "2024.01.07,22:00,1,2,3,4,5",
       "2024-01-07T22:00,\"'\rx.csv\",3,b.csv,4,other,,1,1,2,2,3,3,4,4,5,5,,\r\n"},
      {"a formula sign later stays", "a=b.csv", "2024.01.07,22:00,1,2,3,4,5,x=1",
       "2024-01-07T22:00,a=b.csv,3,b.csv,4,other,,1,1,2,2,3,3,4,4,5,5,x=1,\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conflicts_line(c.kept_file, c.kept_row), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace talvorin::report
