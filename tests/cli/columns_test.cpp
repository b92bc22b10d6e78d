// talvorin-merge on exports whose columns stand otherwise: what the summary
// says of each input, the warnings on headers, the report's inputs[].layout,
// profile and columns, and the usage errors of --columns and --columns-of.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using ::testing::StartsWith;
using testing::ProgramRun;
using testing::read_bytes;
using testing::run;
using testing::TempFolder;

// Member initializers run in the order of declaration, so folder_ has to stay above the members
// that write into it. gtest builds a new fixture for each test, so no file carries over from one
// to the next.
class Columns : public ::testing::Test {
 protected:
  TempFolder folder_;
  const std::string output_ = folder_.at("out.csv");
  // The prices alone tell the order: read as open,high,low,close this row would have a high of
  // 1.15 under a low of 1.20, while its header's order gives high 1.20 and low 1.05, with open and
  // close between them.
  const std::string moex_ = folder_.write("moex.csv",
                                          "begin,open,close,high,low,volume\n"
                                          "2024-01-02 10:00:00,1.10,1.15,1.20,1.05,100\n");
  // Header and rows disagree here. By the header the first row opens at 1.15, above its high of
  // 1.12; as open,close,high,low it has high 1.16 and low 1.11, which hold the other two prices.
  // The times are epoch milliseconds: 1704189660000 is 2024-01-02 10:01 UTC, one minute after the
  // row in moex_, so the two files share no minute.
  const std::string bitfinex_ = folder_.write("bitfinex.csv",
                                              "Date,Open,High,Low,Close,Volume\n"
                                              "1704189660000,1.15,1.12,1.16,1.11,50\n"
                                              "1704189720000,1.12,1.13,1.14,1.10,70\n");
  // By position this row has high 1.15, low 1.2 and close 1.0; by its header, high 1.2, low 1.0
  // and close 1.15. The two readings therefore give different output bytes.
  const std::string reordered_ =
      folder_.write("reordered.csv",
                    "Date,Time,Open,Close,High,Low,Volume\n2024.01.02,10:03,1.1,1.15,1.2,1.0,5\n");
  const std::string junk_ = folder_.write("junk.csv", "hello world\nfoo,bar\n");
};

TEST_F(Columns, TheSummarySaysHowEachInputWasRead) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    std::string rows;
  };
  const std::string summary = "Rows loaded : ";
  // The output has the order open,high,low,close whatever the input's, so the moex prices
  // 1.10,1.15,1.20,1.05 come out as 1.10,1.20,1.05,1.15. With no option the row of reordered_
  // keeps its own order and a warning says so; with --columns-of the same row is rearranged, a
  // "Read" line joins the summary and the warning goes.
  const Case cases[] = {
      {"auto: by the header, by the rows' prices",
       {"--layout", "auto", moex_, bitfinex_},
       "Rows loaded : 3\nDuplicates  : 0\nFinal rows  : 3\n"
       "Read " +
           moex_ +
           " as moex, YYYY-MM-DD HH:MM:SS, columns datetime,open,close,high,low,"
           "volume (by its header)\n"
           "Read " +
           bitfinex_ +
           " as epoch-ms, columns datetime,open,close,high,low,volume (by its "
           "rows' prices)\n",
       "talvorin-merge: warning: " + bitfinex_ +
           ": its header names the columns datetime,open,"
           "high,low,close,volume, but its rows pass the high and low checks as datetime,open,close,"
           "high,low,volume, which was used; --columns-of " +
           bitfinex_ + "=LIST says otherwise\n",
       "2024.01.02,10:00,1.10,1.20,1.05,1.15,100\r\n2024.01.02,10:01,1.15,1.16,1.11,1.12,50\r\n"
       "2024.01.02,10:02,1.12,1.14,1.10,1.13,70\r\n"},
      {"no option: the rows by position, a warning on the header",
       {reordered_},
       "Rows loaded : 1\nDuplicates  : 0\nFinal rows  : 1\n",
       "talvorin-merge: warning: " + reordered_ +
           ": its header names the columns date,time,open,"
           "close,high,low,volume, but they were read by position as date,time,open,high,low,close,"
           "volume; --layout-of " +
           reordered_ + "=auto reads them by name\n",
       "2024.01.02,10:03,1.1,1.15,1.2,1.0,5\r\n"},
      {"--columns-of",
       {"--columns-of", reordered_ + "=date,time,open,close,high,low,volume", reordered_},
       "Rows loaded : 1\nDuplicates  : 0\nFinal rows  : 1\nRead " + reordered_ +
           " as YYYY.MM.DD,HH:MM, columns date,time,open,close,high,low,volume (as given)\n",
       "",
       "2024.01.02,10:03,1.1,1.2,1.0,1.15,5\r\n"},
      {"auto finds nothing: it says so, with the first record",
       {"--layout", "auto", junk_},
       "Rows loaded : 0\nDuplicates  : 0\nFinal rows  : 0\nNo layout found for " + junk_ +
           "; its first record (line 1): \"hello world\"\n",
       "talvorin-merge: warning: " + junk_ + ": 0 of 2 records used (no layout found)\n",
       ""},
  };
  // The cases share output_, so the empty rows of the last one also show that the row written by
  // the case before it is gone.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", output_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    // A warning, or an input in which no layout is found, does not make the run fail.
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(read_bytes(output_), c.rows) << c.name;
  }
}

// What auto read past to the rows, a preamble and the header, is passed over
// in warnings as a header on line 1 is; the records after it are not.
TEST_F(Columns, APreambleAndHeaderFoundAreNotWarnedOf) {
  struct Case {
    const char* name;
    std::string input;
    std::string err;  // after "talvorin-merge: warning: FILE: "
  };
  const std::string header = "unix,date,symbol,open,high,low,close,Volume BTC\n";
  const std::string row = "1704189660000,2024-01-02 10:01:00,BTC,1,2,0.5,1.5,2\n";
  const Case cases[] = {
      {"a URL, then the header", "https://www.example.com\n" + header + row, ""},
      {"comment lines, then the header",
       "# exported\n# by a tool\nDate,Open,High,Low,Close,Adj Close,Volume\n"
       "2014-01-02,1.10,1.20,1.00,1.15,1.14,300\n",
       ""},
      {"a record skipped after the rows start", "https://www.example.com\n" + header + row + "x\n",
       "3 of 4 records skipped (line 4: 1 field, fewer than 7)"},
      {"no row read: the first record after the header",
       "https://www.example.com\n" + header +
           "1704189660001,2024-01-02 10:01:00,BTC,1,2,0.5,1.5,2\n",
       "0 of 3 records used (line 3: \"1704189660001\" is not on a whole minute)"},
  };
  const std::string input = folder_.at("in.csv");
  for (const Case& c : cases) {
    folder_.write("in.csv", c.input);
    const ProgramRun r = run({"--layout", "auto", "-o", output_, input});
    EXPECT_EQ(r.exit_code, 0) << c.name;
    // Where no warning is expected, standard error has to be wholly empty, so a stray note fails
    // the case too.
    EXPECT_EQ(r.err, c.err.empty() ? "" : "talvorin-merge: warning: " + input + ": " + c.err + "\n")
        << c.name;
  }
}

TEST_F(Columns, TheReportNamesLayoutProfileAndColumns) {
  const std::string report = folder_.at("report.json");
  const ProgramRun r =
      run({"--layout", "auto", "--report", report, "-o", output_, moex_, reordered_, junk_});
  // Stops here on a failed run, since the report parsed next may then not exist.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto json = nlohmann::json::parse(read_bytes(report));
  struct Case {
    std::size_t input;
    // These are json values rather than strings so that nullptr can stand for a JSON null.
    nlohmann::json layout, profile, columns;
  };
  // The index follows the order of the files on the command line. A profile can be null while
  // layout and columns are known, as for reordered_; for junk_, where no layout is found, the
  // three are null together.
  const Case cases[] = {
      {0, "YYYY-MM-DD HH:MM:SS", "moex", "datetime,open,close,high,low,volume"},
      {1, "YYYY.MM.DD,HH:MM", nullptr, "date,time,open,close,high,low,volume"},
      {2, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto& input = json["inputs"][c.input];
    EXPECT_EQ(input["layout"], c.layout) << c.input;
    EXPECT_EQ(input["profile"], c.profile) << c.input;
    EXPECT_EQ(input["columns"], c.columns) << c.input;
  }
}

TEST_F(Columns, ColumnListsThatCannotBeUsedAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Some lists fail by themselves, others only against the inputs. A time named as datetime takes
  // one column and date,time takes two, and that has to agree with the file's layout, whether the
  // layout was given by --layout or not.
  const Case cases[] = {
      {{"--columns", "date,time,open,open,high,low,close"},
       "option --columns: open is named twice in 'date,time,open,open,high,low,close'"},
      {{"--columns", "open,high,low,close,volume"},
       "option --columns: no time column in 'open,high,low,close,volume'"},
      {{"--columns-of", reordered_ + "=date,time,open,high,low"},
       "option --columns-of: no close column in 'date,time,open,high,low'"},
      {{"--columns-of", "date,time"}, "option --columns-of needs FILE=LIST, not 'date,time'"},
      {{"--columns-of", "other.csv=date,time,open,high,low,close"},
       "--columns-of names other.csv, which is not an input"},
      {{"--columns", "datetime,open,high,low,close"},
       "the columns of " + reordered_ +
           " name the time as datetime, but its layout YYYY.MM.DD,HH:MM writes it in two "
           "(date,time)"},
      {{"--layout", "epoch-s", "--columns", "date,time,open,high,low,close"},
       "the columns of " + reordered_ +
           " name the time as date,time, but its layout epoch-s writes it in one field (datetime)"},
      {{"--layout", "nyse"}, "unknown layout 'nyse' (see --help)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", output_, reordered_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun usage = run(args);
    EXPECT_EQ(usage.exit_code, 2) << c.error;
    // The newline pins the end of the message, so a longer one with the same beginning fails; what
    // follows that first line is left open.
    EXPECT_THAT(usage.err, StartsWith("talvorin-merge: " + c.error + "\n")) << c.error;
  }
}

}  // namespace
}  // namespace talvorin
