// talvorin-merge's --output-layout, --header and --line-end, run as a
// separate process: the exact bytes written, the same bytes as ever without
// them, the usage errors, and pandas reading an ISO output with its dates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::ProgramRun;
using testing::read_bytes;
using testing::run;
using testing::run_tool;
using testing::TempFolder;

// Two inputs: one in time order with CR LF and a quoted field, one with LF
// that repeats a minute of the first.
const std::string kFirst =
    "2024.01.02,09:30,1.10,1.20,1.00,1.15,100\r\n"
    "2024.01.02,09:31,1.15,1.25,1.05,1.20,200,\"a,b\"\r\n";
// The repeated 09:31 row holds only 9s, so if a merge kept this row instead of the first input's,
// the expected bytes would show it at once.
const std::string kSecond =
    "2024.01.02,09:31,9,9,9,9,9\n"
    "2024.01.03,00:00,1.20,1.30,1.10,1.25,300\n";

// Each test starts from a new folder holding the two inputs. merge() puts the case's options
// before them and writes out.csv, and output() reads that file back. Cases within one test share
// the folder, so output() shows what the latest successful merge() left there.
class OutputLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = folder_.write("first.csv", kFirst);
    second_ = folder_.write("second.csv", kSecond);
  }
  auto merge(std::vector<std::string> args) -> ProgramRun {
    // -q keeps the summary out of the way, so standard error holds only a failure's message. It
    // does not silence errors, which the usage cases below rely on.
    args.insert(args.begin(), {"-q", "-o", folder_.at("out.csv")});
    // The order of the two inputs decides the expected bytes: both have a row for 2024.01.02
    // 09:31, and the one from the input named first is kept.
    args.push_back(first_);
    args.push_back(second_);
    return run(args);
  }
  auto output() -> std::string { return read_bytes(folder_.at("out.csv")); }

  TempFolder folder_;
  std::string first_;
  std::string second_;
};

// Compares whole files, since a layout changes more than the date. A field is quoted only where it
// holds the separator: "a,b" keeps its quotes in comma layouts and loses them when the separator
// is a semicolon or a tab. With +decimal-comma the prices change too, 1.10 to 1,10, and need no
// quotes because the separator is then a semicolon.
TEST_F(OutputLayout, WritesTheLayoutHeaderAndLineEndAsked) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The epoch values can be checked by hand. 2024-01-02 00:00 UTC is 1704153600, and 09:30 adds
  // 34200 seconds, which gives 1704187800. With --zone +03:00 the same row is three hours earlier
  // as an instant: 1704187800 - 10800 = 1704177000. In the +03:00 to UTC case, midnight on 3
  // January becomes 21:00 on 2 January, so the date moves as well as the hour.
  const Case cases[] = {
      // Without the options, the bytes as ever.
      {{},
       "2024.01.02,09:30,1.10,1.20,1.00,1.15,100\r\n"
       "2024.01.02,09:31,1.15,1.25,1.05,1.20,200,\"a,b\"\r\n"
       "2024.01.03,00:00,1.20,1.30,1.10,1.25,300\r\n"},
      {{"--output-layout", "YYYY.MM.DD,HH:MM", "--line-end", "crlf"},
       "2024.01.02,09:30,1.10,1.20,1.00,1.15,100\r\n"
       "2024.01.02,09:31,1.15,1.25,1.05,1.20,200,\"a,b\"\r\n"
       "2024.01.03,00:00,1.20,1.30,1.10,1.25,300\r\n"},
      {{"--line-end", "lf"},
       "2024.01.02,09:30,1.10,1.20,1.00,1.15,100\n"
       "2024.01.02,09:31,1.15,1.25,1.05,1.20,200,\"a,b\"\n"
       "2024.01.03,00:00,1.20,1.30,1.10,1.25,300\n"},
      {{"--header"},
       "Date,Time,Open,High,Low,Close,Volume\r\n"
       "2024.01.02,09:30,1.10,1.20,1.00,1.15,100\r\n"
       "2024.01.02,09:31,1.15,1.25,1.05,1.20,200,\"a,b\"\r\n"
       "2024.01.03,00:00,1.20,1.30,1.10,1.25,300\r\n"},
      {{"--output-layout", "YYYY-MM-DD HH:MM:SS"},
       "2024-01-02 09:30:00,1.10,1.20,1.00,1.15,100\r\n"
       "2024-01-02 09:31:00,1.15,1.25,1.05,1.20,200,\"a,b\"\r\n"
       "2024-01-03 00:00:00,1.20,1.30,1.10,1.25,300\r\n"},
      {{"--output-layout=YYYY-MM-DD HH:MM:SS", "--header", "--line-end=lf"},
       "Datetime,Open,High,Low,Close,Volume\n"
       "2024-01-02 09:30:00,1.10,1.20,1.00,1.15,100\n"
       "2024-01-02 09:31:00,1.15,1.25,1.05,1.20,200,\"a,b\"\n"
       "2024-01-03 00:00:00,1.20,1.30,1.10,1.25,300\n"},
      {{"--output-layout", "epoch-s", "--header", "--line-end", "lf"},
       "Timestamp,Open,High,Low,Close,Volume\n"
       "1704187800,1.10,1.20,1.00,1.15,100\n"
       "1704187860,1.15,1.25,1.05,1.20,200,\"a,b\"\n"
       "1704240000,1.20,1.30,1.10,1.25,300\n"},
      {{"--output-layout", "epoch-ms"},
       "1704187800000,1.10,1.20,1.00,1.15,100\r\n"
       "1704187860000,1.15,1.25,1.05,1.20,200,\"a,b\"\r\n"
       "1704240000000,1.20,1.30,1.10,1.25,300\r\n"},
      {{"--output-layout", "DD.MM.YYYY;HH:MM;+decimal-comma", "--header"},
       "Date;Time;Open;High;Low;Close;Volume\r\n"
       "02.01.2024;09:30;1,10;1,20;1,00;1,15;100\r\n"
       "02.01.2024;09:31;1,15;1,25;1,05;1,20;200;a,b\r\n"
       "03.01.2024;00:00;1,20;1,30;1,10;1,25;300\r\n"},
      {{"--output-layout", "YYYY.MM.DD\\tHH:MM", "--line-end", "lf"},
       "2024.01.02\t09:30\t1.10\t1.20\t1.00\t1.15\t100\n"
       "2024.01.02\t09:31\t1.15\t1.25\t1.05\t1.20\t200\ta,b\n"
       "2024.01.03\t00:00\t1.20\t1.30\t1.10\t1.25\t300\n"},
      // On a clock: a date and time shown on the output's, an epoch the
      // instant (09:30 at +03:00 is 06:30 UTC).
      {{"--zone", "+03:00", "--output-layout", "YYYY-MM-DDTHH:MM", "--line-end", "lf"},
       "2024-01-02T09:30,1.10,1.20,1.00,1.15,100\n"
       "2024-01-02T09:31,1.15,1.25,1.05,1.20,200,\"a,b\"\n"
       "2024-01-03T00:00,1.20,1.30,1.10,1.25,300\n"},
      {{"--zone", "+03:00", "--output-zone", "UTC", "--output-layout", "YYYY-MM-DDTHH:MM",
        "--line-end", "lf"},
       "2024-01-02T06:30,1.10,1.20,1.00,1.15,100\n"
       "2024-01-02T06:31,1.15,1.25,1.05,1.20,200,\"a,b\"\n"
       "2024-01-02T21:00,1.20,1.30,1.10,1.25,300\n"},
      {{"--zone", "+03:00", "--output-layout", "epoch-s", "--line-end", "lf"},
       "1704177000,1.10,1.20,1.00,1.15,100\n"
       "1704177060,1.15,1.25,1.05,1.20,200,\"a,b\"\n"
       "1704229200,1.20,1.30,1.10,1.25,300\n"},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, so the case without options gets a label of its
    // own. Cases that begin with the same option share a label.
    const std::string named = c.args.empty() ? "no option" : c.args.front();
    const ProgramRun merged = merge(c.args);
    // The exit code is checked first because out.csv is reused: after a failed run the next
    // comparison could be reading an earlier case's bytes.
    EXPECT_EQ(merged.exit_code, 0) << named << merged.err;
    EXPECT_EQ(output(), c.expected) << named;
  }
}

// A layout needs both a date and a time unless it is an epoch, auto is not accepted for output,
// and the line end is matched by case, so LF is refused where lf works. A decimal comma is refused
// with a comma separator, since a price could not be told from two fields.
TEST_F(OutputLayout, ABadLayoutOrLineEndIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Messages repeat the value exactly as it was given. In the last case the semicolon belongs to
  // the value epoch-ms; and the colon after it starts the reason.
  const Case cases[] = {
      {{"--output-layout", "YYYY.MM.DD"}, "unknown layout 'YYYY.MM.DD' (see --help)"},
      {{"--output-layout", "auto"}, "unknown layout 'auto' (see --help)"},
      {{"--output-layout=YYYY.MM.DD,HH:MM+decimal-comma"},
       "unknown layout 'YYYY.MM.DD,HH:MM+decimal-comma' (see --help)"},
      {{"--line-end", "cr"}, "unknown line end 'cr' (crlf or lf)"},
      {{"--line-end=LF"}, "unknown line end 'LF' (crlf or lf)"},
      {{"--output-layout", "epoch-s", "--output-zone", "UTC"},
       "--output-zone cannot be used with --output-layout epoch-s: an epoch is a UTC instant"},
      {{"--zone", "+03:00", "--output-zone", "Europe/Athens", "--output-layout", "epoch-ms;"},
       "--output-zone cannot be used with --output-layout epoch-ms;: an epoch is a UTC instant"},
  };
  for (const Case& c : cases) {
    const ProgramRun usage = merge(c.args);
    EXPECT_EQ(usage.exit_code, 2) << c.error;
    // The whole of standard error is compared, so a progress line or a second message would fail
    // the case too.
    EXPECT_EQ(usage.err, "talvorin-merge: " + c.error +
                             "\nUsage: talvorin-merge [OPTION]... -o OUTPUT FILE...\n"
                             "Try 'talvorin-merge --help' for more.\n");
  }
}

// The ISO form with a header and LF, as pandas reads it: the dates parsed,
// the columns named, the prices numbers.
TEST_F(OutputLayout, PandasReadsTheIsoOutputWithItsDates) {
  // run_tool returns -1 when the interpreter cannot be started, so a machine without Python skips
  // the test just as one without pandas does.
  if (run_tool({"/usr/bin/python3", "-c", "import pandas"}).exit_code != 0) {
    GTEST_SKIP() << "python3-pandas is not installed (scripts/setup.sh installs it)";
  }
  // Seven fields a row, as pandas wants them under seven names.
  folder_.write("second.csv",
                "2024.01.02,09:31,9,9,9,9,9\n2024.01.03,00:00,1.2,1.3,1.1,1.25,300\n");
  // These are the names SetUp wrote, so first_ and second_, which merge() passes, now lead to the
  // new rows. The 09:31 row is here only in second.csv and is therefore no duplicate.
  folder_.write("first.csv", "2024.01.02,09:30,1.1,1.2,1.0,1.15,100\r\n");
  const ProgramRun merged =
      merge({"--output-layout", "YYYY-MM-DD HH:MM:SS", "--header", "--line-end", "lf"});
  // Stops here on a failure, because without out.csv pandas would only report a missing file and
  // hide the real cause.
  ASSERT_EQ(merged.exit_code, 0) << merged.err;
  // With -c, Python sets sys.argv[0] to "-c", so the output's path arrives as sys.argv[1].
  const ProgramRun pandas =
      run_tool({"/usr/bin/python3", "-c",
                "import sys, pandas\n"
                "d = pandas.read_csv(sys.argv[1], parse_dates=['Datetime'])\n"
                "print(list(d.columns))\n"
                "print(d['Datetime'].dtype, [str(t) for t in d['Datetime']])\n"
                "print(d['Open'].tolist(), d['Volume'].tolist())\n",
                folder_.at("out.csv")});
  // The datetime64 type shows that the dates were parsed, as text would give another type. The 9.0
  // and the 9 come from second.csv's 09:31 row, which is kept here.
  EXPECT_EQ(pandas.out,
            "['Datetime', 'Open', 'High', 'Low', 'Close', 'Volume']\n"
            "datetime64[ns] ['2024-01-02 09:30:00', '2024-01-02 09:31:00', "
            "'2024-01-03 00:00:00']\n"
            "[1.1, 9.0, 1.2] [100, 9, 300]\n")
      << pandas.err;
}

}  // namespace
}  // namespace talvorin
