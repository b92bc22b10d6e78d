// talvorin-merge, run as a separate process: exit codes, what it prints, and
// the bytes it writes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/support/program_run.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testing::ProgramRun;
using testing::kProgram;
using testing::read_all;
using testing::read_bytes;
using testing::run;
using testing::Streams;
using testing::TempFolder;

// The two inputs cover the basic merge. a.csv is out of time order with CR LF; b.csv has LF and an
// unpadded 2024.1.5,9:05, the same minute as a.csv's first row. Four rows are loaded, one is a
// duplicate and three remain: a1 is kept over b1 because a.csv is named first. merged_ holds the
// bytes expected from that, padded, sorted and with CR LF, and many tests compare with it.
class TalvorinMerge : public ::testing::Test {
 protected:
  // Has to stay the first member: members are initialised in the order they are declared, and a_
  // and b_ write into this folder as they are set.
  TempFolder folder_;
  const std::string a_ =
      folder_.write("a.csv", "2024.01.05,09:05,a1,,,,\r\n2024.01.01,00:00,a0,,,,\r\n");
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
  // 1234 minutes end at 20:33, so the rows fit in one day and no two share a minute. Naming the
  // file twice loads 2 x 1234 = 2,468 rows, and the second reading's 1,234 are the duplicates.
  for (int i = 0; i < 1234; ++i) {
    many += "2024.01.01," + std::to_string(i / 60) + ":" + std::to_string(i % 60) + ",x,,,,\n";
  }
  const std::string input = folder_.write("many.csv", many);
  const ProgramRun r = run({"--output", folder_.at("out.csv"), input, input});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Rows loaded : 2,468\nDuplicates  : 1,234\nFinal rows  : 1,234\n");
}

TEST_F(TalvorinMerge, FileNamesAreTakenAsGiven) {
  // The quotes, backquotes, spaces and $HOME would each be changed by a shell. They must reach the
  // program and the file system as they are.
  const std::string odd_input = folder_.write("-x $HOME 'q\" `ls`;.csv", read_bytes(a_));
  const std::string odd_output = folder_.at("-o out put $(id).csv");
  const ProgramRun r = run({"-o", odd_output, "--", odd_input, b_});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes(odd_output), merged_);

  // Run inside the folder, the names themselves begin with a dash. The --output= form and the "--"
  // keep them from being taken for options.
  const std::string relative_output = "-out.csv";
  const ProgramRun relative =
      run({"--output=" + relative_output, "--", "-x $HOME 'q\" `ls`;.csv", "b.csv"},
          {.folder = folder_.path(), .stderr_path = ""});
  EXPECT_EQ(relative.exit_code, 0) << relative.err;
  EXPECT_EQ(read_bytes(folder_.at(relative_output)), merged_);

  // Exit code 1 and not 2 shows that the name after "--" was taken as a file that cannot be
  // opened, not as an unknown option.
  const ProgramRun missing = run({"-o", odd_output, "--", "-missing $x.csv"},
                                 {.folder = folder_.path(), .stderr_path = ""});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, StartsWith("Error: -missing $x.csv: "));
}

TEST_F(TalvorinMerge, FailureLeavesTheOutputUntouched) {
  const std::string output = folder_.write("out.csv", "earlier\r\n");
  const std::string gone = folder_.at("gone.csv");
  // The missing input comes second, after one that can be read, so the failure must not leave
  // a.csv's rows in the output.
  const ProgramRun r = run({"-o", output, a_, gone});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, StartsWith("Error: " + gone + ": "));
  EXPECT_EQ(read_bytes(output), "earlier\r\n");

  // Writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
  const ProgramRun full = run({"-o", "/dev/full", a_});
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.err, "Error: /dev/full: cannot write: No space left on device\n");
  // The exact list also shows that neither failed run left a temporary file behind.
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"a.csv", "b.csv", "out.csv"}));
}

TEST_F(TalvorinMerge, UsageErrorsExitWithTwo) {
  // In order: nothing at all, no output, no input, -o without its value, an unknown option, the
  // output given twice, and an empty output name.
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
    EXPECT_THAT(r.err, HasSubstr("Usage: talvorin-merge [OPTION]... -o OUTPUT FILE...\n"));
  }
  // Several cases name an output and one a readable input, yet a usage error must come before any
  // file is created.
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"a.csv", "b.csv"}));
}

TEST_F(TalvorinMerge, LayoutsAreReadAndNamedInTheSummary) {
  const std::string output = folder_.at("out.csv");
  const std::string iso = folder_.write("iso.csv", "2024-01-02 12:00:00,i0,,,,\n");
  // 01/04/2024 is 4 January or 1 April depending on the layout, so this file cannot be detected
  // and has to be named with --layout-of.
  const std::string us = folder_.write("us.csv", "01/04/2024,10:00,u0,,,,\n");
  const ProgramRun r =
      run({"--layout=auto", "--layout-of", us + "=MM/DD/YYYY,HH:MM", "-o", output, a_, iso, us});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The layout lines follow the order of the inputs and include the file whose layout was given,
  // not only the detected ones.
  EXPECT_EQ(r.out, "Rows loaded : 4\nDuplicates  : 0\nFinal rows  : 4\nRead " + a_ +
                       " as YYYY.MM.DD,HH:MM\nRead " + iso + " as YYYY-MM-DD HH:MM:SS\nRead " + us +
                       " as MM/DD/YYYY,HH:MM\n");
  // The rows are written in one layout whatever they were read in: the ISO row's 12:00:00 becomes
  // 12:00, and u0 falls on 4 January.
  EXPECT_EQ(read_bytes(output),
            "2024.01.01,00:00,a0,,,,\r\n2024.01.02,12:00,i0,,,,\r\n2024.01.04,10:00,u0,,,,\r\n"
            "2024.01.05,09:05,a1,,,,\r\n");

  // The same file without --layout-of. The command line is valid and the content is what cannot be
  // settled, so this exits with 1, not 2.
  const ProgramRun alike = run({"--layout", "auto", "-o", output, us});
  EXPECT_EQ(alike.exit_code, 1);
  EXPECT_EQ(alike.err, "Error: " + us +
                           ": cannot tell the layout from the first records, which read alike as "
                           "DD/MM/YYYY,HH:MM and MM/DD/YYYY,HH:MM: name it with --layout-of " +
                           us + "=LAYOUT\n");

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--layout", "YYYY.MM.DD"}, "unknown layout 'YYYY.MM.DD' (see --help)"},
      {{"--layout-of", a_}, "option --layout-of needs FILE=LAYOUT, not '" + a_ + "'"},
      {{"--layout-of", a_ + "=x"}, "unknown layout 'x' (see --help)"},
      {{"--layout-of", "other.csv=auto"}, "--layout-of names other.csv, which is not an input"},
      {{"--layout"}, "option --layout needs a layout or auto"},
  };
  for (const Case& c : cases) {
    // The case's options come after the input, so the bare --layout is the last argument and
    // really has no value to take.
    std::vector<std::string> args = {"-o", output, a_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun usage = run(args);
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_THAT(usage.err, StartsWith("talvorin-merge: " + c.error + "\n")) << c.error;
  }
}

TEST_F(TalvorinMerge, HelpAndVersion) {
  const ProgramRun help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, StartsWith("Usage: talvorin-merge [OPTION]... -o OUTPUT FILE...\n"));
  const ProgramRun version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_THAT(version.out, MatchesRegex("talvorin-merge [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST_F(TalvorinMerge, ShowsProgressOnATerminal) {
  // A pseudo-terminal: the program gets the slave side by its path as standard error and so sees a
  // terminal, while the test reads what was shown from the master side.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  char terminal[128];
  ASSERT_EQ(::ptsname_r(master, terminal, sizeof terminal), 0);

  // The master is not read while the program runs, so the progress text has to fit in the
  // terminal's buffer, which two small inputs allow.
  const ProgramRun r =
      run({"-o", folder_.at("out.csv"), a_, b_}, {.folder = "", .stderr_path = terminal});
  EXPECT_EQ(r.exit_code, 0);
  std::string shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char chunk[4096];
  // The program has ended by now. On the non-blocking descriptor a read with nothing left fails at
  // once, which ends the loop instead of waiting for more.
  for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;)
    shown.append(chunk, static_cast<std::size_t>(got));
  ::close(master);
  EXPECT_THAT(shown, HasSubstr("[1/2] Reading " + a_));
  EXPECT_THAT(shown, HasSubstr("[2/2] Reading " + b_));
  EXPECT_THAT(shown, HasSubstr("Writing output file"));
  EXPECT_EQ(r.out, "Rows loaded : 4\nDuplicates  : 1\nFinal rows  : 3\n");
}

// "-o -" and every name of standard output: the merged rows go to standard
// output, in place (a file opened to append keeps what it held), and the
// summary goes to standard error.
TEST_F(TalvorinMerge, OutputToStandardOutput) {
  const std::string summary = "Rows loaded : 4\nDuplicates  : 1\nFinal rows  : 3\n";
  for (const std::string output : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(output);
    // If the program replaced the file or opened it again with truncation, the earlier line would
    // be lost.
    const ProgramRun appended = run({"-o", output, a_, b_}, {}, Streams::appending_to("earlier\n"));
    EXPECT_EQ(appended.exit_code, 0);
    EXPECT_EQ(appended.out, "earlier\n" + merged_);
    EXPECT_EQ(appended.err, summary);

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The output is read only after the run, which works because three short rows fit in the
    // pipe's buffer. A larger output would need a reader thread, as in the tests further down.
    const ProgramRun piped = run({"-o", output, a_, b_}, {}, Streams::writing_to(pipe_ends[1]));
    ::close(pipe_ends[1]);
    EXPECT_EQ(piped.exit_code, 0);
    // The test's write end is closed just above, since read_all would otherwise wait for an end
    // that does not come.
    EXPECT_EQ(read_all(pipe_ends[0]), merged_);
    EXPECT_EQ(piped.err, summary);
  }
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"a.csv", "b.csv"}));
}

// A reader that has gone (head, a closed FIFO) ends the program by SIGPIPE,
// as it ends cat: no message, and no litter.
TEST_F(TalvorinMerge, ClosedPipeDownstreamEndsQuietly) {
  std::string many;
  // 28 days of 1440 minutes make 40,320 rows of at least 34 bytes, well over a megabyte.
  for (int day = 1; day <= 28; ++day) {
    for (int minute = 0; minute < 24 * 60; ++minute) {
      many += "2024.02." + std::to_string(day) + "," + std::to_string(minute / 60) + ":" +
              std::to_string(minute % 60) + ",1.1,1.2,1.0,1.15,42\n";
    }
  }
  const std::string large = folder_.write("large.csv", many);  // far more than a pipe holds

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  // The read end is closed before the program starts. Otherwise the child would inherit a copy,
  // the pipe would still have a reader, and the program would block once it was full.
  const ProgramRun to_stdout = run({"-o", "-", large}, {}, Streams::writing_to(pipe_ends[1]));
  ::close(pipe_ends[1]);
  EXPECT_EQ(to_stdout.signal, SIGPIPE);
  EXPECT_EQ(to_stdout.err, "");

  const std::string fifo = folder_.at("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO waits for the other side, and run() returns only when the program has ended, so
  // the reading side needs a thread of its own.
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);  // waits for the program
    char first;
    // Taking one byte proves that the output had begun to flow before the reader goes away.
    EXPECT_EQ(::read(fd, &first, 1), 1);
    ::close(fd);  // and goes, with most of the output unread
  });
  const ProgramRun to_fifo = run({"-o", fifo, large});
  reader.join();
  EXPECT_EQ(to_fifo.signal, SIGPIPE);
  EXPECT_EQ(to_fifo.err, "");
  // The FIFO is still there under its own name, with no temporary file beside it.
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"a.csv", "b.csv", "fifo", "large.csv"}));
}

// `count` rows a minute apart from 2024.01.01 00:00, field 3 `tag`.
auto minute_rows(int count, const std::string& tag) -> std::string {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "2024.01.%02d,%02d:%02d,%s,1,2,3,4\r\n", 1 + i / 1440,
                  i / 60 % 24, i % 60, tag.c_str());
    text += line;
  }
  return text;
}

// The first input turns out of order at its last row, after megabytes of rows
// and of conflicts have been merged, so the merge starts again: what cannot
// be replaced (a pipe, a file reached through a descriptor, a FIFO) still
// receives each byte once, the bytes a file receives. A merge that fails
// late sends nothing at all.
TEST_F(TalvorinMerge, MergeThatStartsAgainSendsEachByteOnce) {
  // The last row is from 2020 and so earlier than the 60,000 before it, which the merge can learn
  // only when it gets there.
  const std::string late =
      folder_.write("late.csv", minute_rows(60000, "a") + "2020.01.01,00:05,late,1,2,3,4\r\n");
  // The same minutes as the first 30,000 rows of late.csv but with another tag, so each of them is
  // a conflict.
  const std::string other = folder_.write("other.csv", minute_rows(30000, "b"));
  const std::string bad = folder_.write("bad.csv", minute_rows(10, "c") + "\xFF\r\n");
  const std::string named_pipe = folder_.at("fifo");
  ASSERT_EQ(::mkfifo(named_pipe.c_str(), 0600), 0);
  // The run into ordinary files is the reference: its bytes are what the pipes, the descriptor and
  // the FIFO must receive below.
  const ProgramRun to_files = run({"-q", "-o", folder_.at("rows.csv"), "--conflicts",
                                   folder_.at("conflicts.csv"), late, other});
  ASSERT_EQ(to_files.exit_code, 0) << to_files.err;
  const std::string rows = read_bytes(folder_.at("rows.csv"));
  const std::string conflicts = read_bytes(folder_.at("conflicts.csv"));
  // Checks the test's own premise. With few conflicts, the bytes of the abandoned first pass might
  // not have gone out yet, and a second copy would go unnoticed.
  ASSERT_GT(conflicts.size(), std::size_t{2} << 20);

  // How a case's output is collected: by a thread on a pipe, from the file run() catches, or by a
  // thread that opens the FIFO by name.
  enum class Catch { pipe, file, fifo };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Catch to;
    std::string expected;
    std::string err;
  };
  // Each row of minute_rows with a one-letter tag is 28 bytes, CR LF included, so the bad byte
  // after ten rows is at offset 280.
  const std::string to_bad = bad +
                             ": invalid UTF-8 byte 0xFF at offset 280 (no character starts "
                             "with this byte)";
  const Case cases[] = {
      {"-o - into a pipe", {"-o", "-", late, other}, Catch::pipe, rows, ""},
      {"-o /dev/fd/1 into a pipe", {"-o", "/dev/fd/1", late, other}, Catch::pipe, rows, ""},
      {"-o /dev/stdout into a file", {"-o", "/dev/stdout", late, other}, Catch::file, rows, ""},
      {"--conflicts /dev/stdout into a pipe",
       {"-o", folder_.at("out.csv"), "--conflicts", "/dev/stdout", late, other},
       Catch::pipe,
       conflicts,
       ""},
      {"a FIFO", {"-o", named_pipe, late, other}, Catch::fifo, rows, ""},
      {"a late fault into a pipe",
       {"-o", "-", late, other, bad},
       Catch::pipe,
       "",
       "Error: " + to_bad + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Without the summary, standard error is empty on success and can be compared exactly.
    args.insert(args.begin(), "-q");
    std::string received;
    ProgramRun r;
    if (c.to == Catch::pipe) {
      int pipe_ends[2];
      ASSERT_EQ(::pipe(pipe_ends), 0);
      // Reads while the program writes. The rows are far more than a pipe holds, so without this
      // thread the program would block and run() would not return.
      std::thread reader([&] { received = read_all(pipe_ends[0]); });
      r = run(args, {}, Streams::writing_to(pipe_ends[1]));
      ::close(pipe_ends[1]);
      // Comes after the close of the test's own write end, without which read_all would see no end
      // and the join would hang. received may be looked at only once the thread has finished.
      reader.join();
    } else if (c.to == Catch::fifo) {
      std::thread reader([&] { received = read_bytes(named_pipe); });
      r = run(args);
      reader.join();
    } else {
      r = run(args);
      received = r.out;
    }
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not megabytes of rows.
    EXPECT_TRUE(received == c.expected) << received.size() << " bytes, not " << c.expected.size();
  }
}

// Ctrl-C, SIGTERM and a hang-up in the middle of a merge end the program by
// that signal, as they would without its handlers, and the output stays as it was.
TEST_F(TalvorinMerge, SignalsEndItAsTheyWould) {
  // An input that delivers nothing holds the program in the middle of its merge for as long as the
  // test needs.
  const std::string fifo = folder_.at("arriving.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string output = folder_.write("out.csv", "earlier\r\n");
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // Spawned directly because run() returns only after the program has ended, and the test needs
    // the pid while it is still running.
    std::vector<char*> argv = {const_cast<char*>(kProgram),       const_cast<char*>("-o"),
                               const_cast<char*>(output.c_str()), const_cast<char*>(a_.c_str()),
                               const_cast<char*>(fifo.c_str()),   nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Started with the three signals at their defaults, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal that the test's own process ignores would stay ignored in the child, and then it
    // would not end the program.
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kProgram, &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    const int writer = ::open(fifo.c_str(), O_WRONLY);  // returns once the merge reads the FIFO
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::kill(pid, signal_number), 0);
    int status = 0;
    // The write end stays open until the program is gone. Closed earlier, it would give the FIFO
    // its end, and the merge could finish before the signal took effect.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(read_bytes(output), "earlier\r\n");
    // The interrupted merge must leave no temporary file beside the output, after any of the three
    // signals.
    EXPECT_EQ(folder_.names(),
              (std::vector<std::string>{"a.csv", "arriving.fifo", "b.csv", "out.csv"}));
  }
}

// Names are printed with their control characters escaped, so that none
// reaches a terminal as a command.
TEST_F(TalvorinMerge, ControlCharactersInNamesAreEscaped) {
  // A control character or a byte that is not valid UTF-8 becomes a backslash and three octal
  // digits: ESC, 0x1B, is shown as \033. U+009B is a control character of two bytes, C2 9B, shown
  // as \302\233. A backslash is doubled so that a name cannot imitate an escape, while accented
  // letters and the euro sign pass unchanged. The literal is split before 2J because the hex
  // escape would otherwise take in the 2.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"line\nend.csv", "line\\012end.csv"},
      {"\x1B]0;title\x07\x1B[31mred.csv", "\\033]0;title\\007\\033[31mred.csv"},
      {"tab\tdel\x7F.csv", "tab\\011del\\177.csv"},
      {"c1 \xC2\x9B"
       "2J.csv",
       "c1 \\302\\2332J.csv"},
      {"not utf-8 \xFF\xC3.csv", "not utf-8 \\377\\303.csv"},
      {"back\\slash.csv", "back\\\\slash.csv"},
      {"caf\xC3\xA9 \xE2\x82\xAC.csv", "caf\xC3\xA9 \xE2\x82\xAC.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // None of these files exists, so each name comes back in the error message, which is where the
    // escaping can be seen.
    const ProgramRun r =
        run({"-o", "out.csv", c.name}, {.folder = folder_.path(), .stderr_path = ""});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: " + c.shown + ": cannot open: No such file or directory\n");
  }
  // Option names are echoed too, so a usage error needs the same escaping as a file name.
  const ProgramRun usage = run({"-o", "out.csv", "--\x1B[2J", a_});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_THAT(usage.err, StartsWith("talvorin-merge: unknown option --\\033[2J\n"));
}

// An input named "-" is standard input: cat a.csv | talvorin-merge -o - - b.csv.
// A file called "-" is then reached as ./-.
TEST_F(TalvorinMerge, DashReadsStandardInput) {
  const ProgramRun piped = run({"-o", "-", "-", b_}, {}, Streams::reading(a_));
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, merged_);
  // With the rows on standard output, the summary moves to standard error, also when an input is
  // standard input.
  EXPECT_EQ(piped.err, "Rows loaded : 4\nDuplicates  : 1\nFinal rows  : 3\n");

  // run() gives the program /dev/null as standard input here, so a.csv's rows can come only from
  // the file named "-".
  folder_.write("-", read_bytes(a_));
  const ProgramRun named =
      run({"-o", "out.csv", "./-", "b.csv"}, {.folder = folder_.path(), .stderr_path = ""});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(read_bytes(folder_.at("out.csv")), merged_);
}

TEST_F(TalvorinMerge, MemoryOptionTakesASize) {
  struct Case {
    std::vector<std::string> option;
    int exit_code;
    std::string err;  // for a usage error, its first line
  };
  // The memory size must not change the result: even 64 bytes has to give the same merged file. A
  // size may be a bare number or carry a suffix in either case. 99999999999999999999 is above the
  // largest 64-bit value, about 1.8 x 10^19, and must be refused, not wrapped round to a small
  // size.
  const Case cases[] = {
      {{"--memory", "1K"}, 0, ""},
      {{"--memory=64"}, 0, ""},
      {{"--memory", "2GiB"}, 0, ""},
      {{"--memory", "256m"}, 0, ""},
      {{"--memory", "lots"},
       2,
       "talvorin-merge: invalid memory size 'lots' (for example 256M or 1G)\n"},
      {{"--memory=12Q"}, 2, "talvorin-merge: invalid memory size '12Q' (for example 256M or 1G)\n"},
      {{"--memory", "0"}, 2, "talvorin-merge: invalid memory size '0' (for example 256M or 1G)\n"},
      {{"--memory=99999999999999999999"},
       2,
       "talvorin-merge: invalid memory size '99999999999999999999' (for example 256M or 1G)\n"},
      {{"--memory"}, 2, "talvorin-merge: option --memory needs a size\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.option));
    std::vector<std::string> args = {"-o", folder_.at("out.csv"), a_, b_};
    args.insert(args.begin(), c.option.begin(), c.option.end());
    // A bare --memory at the front would take the following -o as its size. Put last, it has
    // nothing to take, which is the error wanted here.
    if (c.option.size() == 1 && c.option[0] == "--memory")
      args = {"-o", folder_.at("out.csv"), a_, "--memory"};
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    if (c.exit_code == 0) {
      EXPECT_EQ(read_bytes(folder_.at("out.csv")), merged_);
    } else {
      EXPECT_THAT(r.err, StartsWith(c.err));
    }
  }
}

// An empty zone would mean no zone at all, so every zone option refuses one.
TEST_F(TalvorinMerge, RefusesAnEmptyZone) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Both ways of giving an empty value are tried, as a separate argument and after an equals sign.
  // For --zone-of the part before the equals sign is a real input, so only the empty zone can be
  // at fault.
  const Case cases[] = {
      {{"--zone", ""}, "option --zone needs a time zone, not an empty value"},
      {{"--zone="}, "option --zone needs a time zone, not an empty value"},
      {{"--output-zone", ""}, "option --output-zone needs a time zone, not an empty value"},
      {{"--utc-offset", ""},
       "option --utc-offset needs an offset such as +03:00, not an empty value"},
      {{"--zone-of", a_ + "="}, "option --zone-of needs FILE=ZONE, not " + a_ + "="},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", folder_.at("out.csv"), a_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 2) << c.error;
    EXPECT_THAT(r.err, StartsWith("talvorin-merge: " + c.error + "\n"));
  }
}

// A second value of an option that takes one is a usage error; switches and
// the options that may repeat merge as usual.
TEST_F(TalvorinMerge, RefusesAnOptionGivenTwice) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // --zone and --utc-offset set the same thing, so one of each counts as given twice. The last
  // case repeats two switches and names a zone for each of two inputs, which is allowed.
  const Case cases[] = {
      {{"--report", folder_.at("a.json"), "--report", folder_.at("b.json")},
       2,
       "talvorin-merge: --report is given more than once\n"},
      {{"--zone", "UTC", "--utc-offset", "+03:00"},
       2,
       "talvorin-merge: the zone (--zone or --utc-offset) is given more than once\n"},
      {{"-q", "-q", "--strict", "--strict", "--zone-of", a_ + "=UTC", "--zone-of", b_ + "=UTC"},
       0,
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", folder_.at("out.csv"), a_, b_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.err;
    if (c.exit_code == 2) {
      EXPECT_THAT(r.err, StartsWith(c.err));
    } else {
      // The -q in this case drops the summary, so standard error must be completely empty.
      EXPECT_EQ(r.err, c.err);
    }
  }
}

}  // namespace
}  // namespace talvorin
