// The files talvorin-merge writes, run as a separate process: one file is not
// two (by what it is, however it is named), a report never replaces an input,
// "-" is standard output for every output option and only one of them may use
// it, and a write that fails, to standard output too, fails the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::ProgramRun;
using testing::read_bytes;
using testing::run;
using testing::Streams;
using testing::TempFolder;

constexpr const char* kA = "2024.01.02,10:00,1,2,0.5,1.5,10\n2024.01.03,10:00,1,2,0.5,1.5,10\n";
constexpr const char* kB = "2024.01.02,10:00,1,2,0.5,1.6,10\n2024.01.04,10:00,1,2,0.5,1.5,10\n";
constexpr const char* kSummary = "Rows loaded : 4\nDuplicates  : 1\nFinal rows  : 3\n";
constexpr const char* kUsage =
    "Usage: talvorin-merge [OPTION]... -o OUTPUT FILE...\nTry 'talvorin-merge --help' for more.\n";

// The folder where every case runs: a.csv, b.csv, a link to a.csv and a folder.
struct Inputs {
  TempFolder folder;
  Inputs() {
    folder.write("a.csv", kA);
    folder.write("b.csv", kB);
    if (::symlink("a.csv", folder.at("link.csv").c_str()) != 0 ||
        ::mkdir(folder.at("sub").c_str(), 0755) != 0)
      throw std::runtime_error("cannot set up " + folder.path());
  }
};

auto in(const std::string& folder) -> testing::RunOptions {
  testing::RunOptions options;
  options.folder = folder;
  return options;
}

// "{dir}" in an argument stands for the folder's full path.
auto in_folder(std::vector<std::string> args, const std::string& folder)
    -> std::vector<std::string> {
  for (std::string& arg : args) {
    if (const auto at = arg.find("{dir}"); at != std::string::npos) arg.replace(at, 5, folder);
  }
  return args;
}

// The folder after a run: as it was when the run was refused, else a.csv
// replaced by the merge.
void expect_files(const Inputs& inputs, bool refused) {
  EXPECT_EQ(read_bytes(inputs.folder.at("b.csv")), kB);
  if (refused) {
    EXPECT_EQ(read_bytes(inputs.folder.at("a.csv")), kA);
    EXPECT_EQ(inputs.folder.names(),
              (std::vector<std::string>{"a.csv", "b.csv", "link.csv", "sub"}));
  } else {
    EXPECT_EQ(read_bytes(inputs.folder.at("a.csv")),
              "2024.01.02,10:00,1,2,0.5,1.5,10\r\n2024.01.03,10:00,1,2,0.5,1.5,10\r\n"
              "2024.01.04,10:00,1,2,0.5,1.5,10\r\n");
  }
}

TEST(OutputFilesTest, FilesAreComparedByWhatTheyAre) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    // The usage error's first line, on standard error; or the summary, on
    // standard output, when it runs.
    std::string message;
  };
  const Case cases[] = {
      {"report on the output by another name",
       {"-o", "out.csv", "--report", "./out.csv", "a.csv", "b.csv"},
       2,
       "talvorin-merge: --report ./out.csv would overwrite the output out.csv\n"},
      {"conflicts on an input by its full path",
       {"-o", "out.csv", "--conflicts", "{dir}/a.csv", "a.csv", "b.csv"},
       2,
       "talvorin-merge: --conflicts {dir}/a.csv would overwrite the input a.csv\n"},
      {"coverage on an input through a link",
       {"-o", "out.csv", "--coverage", "link.csv", "a.csv", "b.csv"},
       2,
       "talvorin-merge: --coverage link.csv would overwrite the input a.csv\n"},
      {"two reports on one file not there yet",
       {"-o", "out.csv", "--report", "sub/../r.txt", "--coverage", "r.txt", "a.csv", "b.csv"},
       2,
       "talvorin-merge: --report sub/../r.txt and --coverage r.txt name the same file\n"},
      {"the output on an input, merged into it", {"-o", "./a.csv", "a.csv", "b.csv"}, 0, kSummary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inputs inputs;
    const std::string& dir = inputs.folder.path();
    const ProgramRun result = run(in_folder(c.args, dir), in(dir));
    EXPECT_EQ(result.exit_code, c.exit_code);
    const std::string message = in_folder({c.message}, dir).front();
    EXPECT_EQ(c.exit_code == 2 ? result.err : result.out,
              c.exit_code == 2 ? message + kUsage : message);
    expect_files(inputs, c.exit_code == 2);
  }
}

TEST(OutputFilesTest, DashIsStandardOutputForEveryOutputOption) {
  struct Case {
    std::string name;
    std::string option;
  };
  const Case cases[] = {{"conflicts", "--conflicts"}, {"coverage", "--coverage"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inputs inputs;
    const std::string& dir = inputs.folder.path();
    const ProgramRun to_file =
        run({"-o", "out.csv", c.option, "written", "a.csv", "b.csv"}, in(dir));
    ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
    const ProgramRun to_stdout = run({"-o", "out.csv", c.option, "-", "a.csv", "b.csv"}, in(dir));
    EXPECT_EQ(to_stdout.exit_code, 0);
    EXPECT_EQ(to_stdout.out, read_bytes(inputs.folder.at("written")));
    // The summary keeps out of the file's way, as with -o -.
    EXPECT_EQ(to_stdout.err, kSummary);
    EXPECT_EQ(inputs.folder.names(), (std::vector<std::string>{"a.csv", "b.csv", "link.csv",
                                                               "out.csv", "sub", "written"}));
  }
}

TEST(OutputFilesTest, StandardOutputTakesOneFile) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"output by name and report",
       {"-o", "/dev/stdout", "--report", "-", "a.csv", "b.csv"},
       "talvorin-merge: -o /dev/stdout and --report - cannot both use standard output\n"},
      {"report by descriptor and conflicts",
       {"-o", "out.csv", "--report", "/proc/self/fd/1", "--conflicts", "-", "a.csv", "b.csv"},
       "talvorin-merge: --report /proc/self/fd/1 and --conflicts - cannot both use standard "
       "output\n"},
      {"conflicts and coverage",
       {"-o", "out.csv", "--conflicts", "/dev/fd/1", "--coverage", "-", "a.csv", "b.csv"},
       "talvorin-merge: --conflicts /dev/fd/1 and --coverage - cannot both use standard output\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inputs inputs;
    const ProgramRun result = run(c.args, in(inputs.folder.path()));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err + kUsage);
  }
}

TEST(OutputFilesTest, AFailedWriteToStandardOutputFailsTheRun) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // Three inputs: a report larger than standard output's buffer.
      {"report",
       {"-o", "out.csv", "--report", "-", "a.csv", "b.csv", "link.csv"},
       "Error: /dev/stdout: cannot write: No space left on device\n"},
      {"conflicts",
       {"-o", "out.csv", "--conflicts", "-", "a.csv", "b.csv"},
       "Error: /dev/stdout: cannot write: No space left on device\n"},
      {"summary",
       {"-o", "out.csv", "a.csv", "b.csv"},
       "Error: cannot write the summary: No space left on device\n"},
      {"help", {"--help"}, "Error: cannot write the help: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inputs inputs;
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const ProgramRun result = run(c.args, in(inputs.folder.path()), Streams::writing_to(full));
    ::close(full);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace talvorin
