// talvorin-merge, run as a separate process: exit codes, what it prints, and
// the bytes it writes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "merge/support/temp_folder.h"

namespace talvorin {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testing::ProgramRun;
using testing::read_bytes;
using testing::run;
using testing::TempFolder;

class TalvorinMerge : public ::testing::Test {
 protected:
  TempFolder folder_;
  const std::string a_ = folder_.write("a.csv", "2024.01.05,09:05,a1,,,,\r\n2024.01.01,00:00,a0,,,,\r\n");
  const std::string b_ = folder_.write("b.csv", "2024.1.5,9:05,b1,,,,\n2024.01.03,12:00,b0,,,,\n");
  const std::string merged_ =
      "2024.01.01,00:00,a0,,,,\r\n2024.01.03,12:00,b0,,,,\r\n2024.01.05,09:05,a1,,,,\r\n";
};

TEST_F(TalvorinMerge, MergesAndPrintsTheSummary) {
  const std::string output = folder_.at("out.csv");
  const ProgramRun r = run({"-o", output, a_, b_});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Rows loaded : 4\nDuplicates  : 1\nFinal rows  : 3\n");
  EXPECT_EQ(r.err, "");  // no progress when stderr is not a terminal
  EXPECT_EQ(read_bytes(output), merged_);
}

TEST_F(TalvorinMerge, CountsHaveCommaGroups) {
  std::string many;
  for (int i = 0; i < 1234; ++i) {
    many += "2024.01.01," + std::to_string(i / 60) + ":" + std::to_string(i % 60) + ",x,,,,\n";
  }
  const std::string input = folder_.write("many.csv", many);
  const ProgramRun r = run({"--output", folder_.at("out.csv"), input, input});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Rows loaded : 2,468\nDuplicates  : 1,234\nFinal rows  : 1,234\n");
}

TEST_F(TalvorinMerge, FileNamesAreTakenAsGiven) {
  const std::string odd_input = folder_.write("-x $HOME 'q\" `ls`;.csv", read_bytes(a_));
  const std::string odd_output = folder_.at("-o out put $(id).csv");
  const ProgramRun r = run({"-o", odd_output, "--", odd_input, b_});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes(odd_output), merged_);

  const std::string relative_output = "-out.csv";
  const ProgramRun relative = run({"--output=" + relative_output, "--", "-x $HOME 'q\" `ls`;.csv", "b.csv"},
                                  {.folder = folder_.path(), .stderr_path = ""});
  EXPECT_EQ(relative.exit_code, 0) << relative.err;
  EXPECT_EQ(read_bytes(folder_.at(relative_output)), merged_);

  const ProgramRun missing = run({"-o", odd_output, "--", "-missing $x.csv"}, {.folder = folder_.path(), .stderr_path = ""});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, StartsWith("Error: -missing $x.csv: "));
}

TEST_F(TalvorinMerge, FailureLeavesTheOutputUntouched) {
  const std::string output = folder_.write("out.csv", "earlier\r\n");
  const std::string gone = folder_.at("gone.csv");
  const ProgramRun r = run({"-o", output, a_, gone});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("Error: " + gone + ": "));
  EXPECT_EQ(read_bytes(output), "earlier\r\n");

  const ProgramRun full = run({"-o", "/dev/full", a_});
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.err, "Error: /dev/full: cannot write: No space left on device\n");
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"a.csv", "b.csv", "out.csv"}));
}

TEST_F(TalvorinMerge, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {a_},
      {"-o", folder_.at("out.csv")},
      {"-o"},
      {"-o", folder_.at("out.csv"), "--frobnicate", a_},
      {"-o", folder_.at("out.csv"), "-o", folder_.at("other.csv"), a_},
      {"-o", "", a_},
  };
  for (const auto& args : cases) {
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("Usage: talvorin-merge -o OUTPUT FILE...\n"));
  }
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"a.csv", "b.csv"}));
}

TEST_F(TalvorinMerge, HelpAndVersion) {
  const ProgramRun help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, StartsWith("Usage: talvorin-merge -o OUTPUT FILE...\n"));
  const ProgramRun version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_THAT(version.out, MatchesRegex("talvorin-merge [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST_F(TalvorinMerge, ShowsProgressOnATerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  char terminal[128];
  ASSERT_EQ(::ptsname_r(master, terminal, sizeof terminal), 0);

  const ProgramRun r = run({"-o", folder_.at("out.csv"), a_, b_}, {.folder = "", .stderr_path = terminal});
  EXPECT_EQ(r.exit_code, 0);
  std::string shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char chunk[4096];
  for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<std::size_t>(got));
  ::close(master);
  EXPECT_THAT(shown, HasSubstr("[1/2] Reading " + a_));
  EXPECT_THAT(shown, HasSubstr("[2/2] Reading " + b_));
  EXPECT_THAT(shown, HasSubstr("Writing output file"));
  EXPECT_EQ(r.out, "Rows loaded : 4\nDuplicates  : 1\nFinal rows  : 3\n");
}

TEST_F(TalvorinMerge, MemoryOptionTakesASize) {
  struct Case {
    std::vector<std::string> option;
    int exit_code;
    std::string err;  // for a usage error, its first line
  };
  const Case cases[] = {
      {{"--memory", "1K"}, 0, ""},
      {{"--memory=64"}, 0, ""},
      {{"--memory", "2GiB"}, 0, ""},
      {{"--memory", "256m"}, 0, ""},
      {{"--memory", "lots"}, 2, "talvorin-merge: invalid memory size 'lots' (for example 256M or 1G)\n"},
      {{"--memory=12Q"}, 2, "talvorin-merge: invalid memory size '12Q' (for example 256M or 1G)\n"},
      {{"--memory", "0"}, 2, "talvorin-merge: invalid memory size '0' (for example 256M or 1G)\n"},
      {{"--memory=99999999999999999999"}, 2,
       "talvorin-merge: invalid memory size '99999999999999999999' (for example 256M or 1G)\n"},
      {{"--memory"}, 2, "talvorin-merge: option --memory needs a size\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.option));
    std::vector<std::string> args = {"-o", folder_.at("out.csv"), a_, b_};
    args.insert(args.begin(), c.option.begin(), c.option.end());
    if (c.option.size() == 1 && c.option[0] == "--memory") args = {"-o", folder_.at("out.csv"), a_, "--memory"};
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    if (c.exit_code == 0) {
      EXPECT_EQ(read_bytes(folder_.at("out.csv")), merged_);
    } else {
      EXPECT_THAT(r.err, StartsWith(c.err));
    }
  }
}

}  // namespace
}  // namespace talvorin
