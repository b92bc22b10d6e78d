// talvorin-merge's command-line conventions, run as a separate process: lists
// of inputs (--files-from, --files0-from), a folder refused, standard output
// when -o is left out in a pipe, the notes on an output that is an input or
// that one input replaces, --check, -V and bundled short options.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/support/program_run.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using testing::ProgramRun;
using testing::read_all;
using testing::read_bytes;
using testing::run;
using testing::Streams;
using testing::TempFolder;

// Usage errors are compared as a whole, message and then this text, so a change to the program's
// usage lines has to be made here too.
constexpr const char* kUsage =
    "Usage: talvorin-merge [OPTION]... -o OUTPUT FILE...\nTry 'talvorin-merge --help' for more.\n";

// Three inputs whose first minute is the same, so the output's first row says
// which came first in the queue.
class Conventions : public ::testing::Test {
 protected:
  // Declared first because the initializers below write into it.
  TempFolder folder_;
  // The third field marks the file a row came from. The empty fields after it still count: a row
  // needs 7 fields to be read.
  const std::string a_ = folder_.write("a.csv", "2024.01.01,00:00,a,,,,\n2024.01.01,00:01,a,,,,\n");
  const std::string b_ = folder_.write("b.csv", "2024.01.01,00:00,b,,,,\n2024.01.01,00:02,b,,,,\n");
  // The space in the name shows that lists are split at line ends or NUL bytes and not at blanks.
  const std::string c_ = folder_.write("c d.csv", "2024.01.01,00:00,c,,,,\n");
  // Just a path: the fixture does not create the file, so a test can check that a refused run left
  // nothing there.
  const std::string out_ = folder_.at("out.csv");

  // The output's first row names the input that won the first minute.
  [[nodiscard]] auto first_row() const -> std::string {
    // Keeps the line end, so CR LF is compared as well. With no newline in the file, npos + 1
    // wraps to 0 and the result is empty.
    const std::string bytes = read_bytes(out_);
    return bytes.substr(0, bytes.find('\n') + 1);
  }
};

TEST_F(Conventions, ListsOfInputs) {
  // The blank line between the names, here and in the CR LF list, has to be skipped and not taken
  // for an empty file name.
  const std::string lf = folder_.write("lf.txt", b_ + "\n\n" + c_ + "\n");
  const std::string crlf = folder_.write("crlf.txt", c_ + "\r\n\r\n" + b_ + "\r\n");
  // The s suffix is needed: a plain "\0" would be taken as an empty C string and add no byte.
  const std::string nul = folder_.write("nul.txt", c_ + "\0"s + b_ + "\0"s);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdin_path;
    std::string first_row;  // the winner of 00:00: the first in queue order
    std::string summary;
  };
  // b_ has 2 rows and c_ has 1, which makes 3. The minute 00:00 is in both, so one row is a
  // duplicate and 2 are left.
  const std::string two = "Rows loaded : 3\nDuplicates  : 1\nFinal rows  : 2\n";
  // With a_ there are 5 rows; 00:00 comes three times, so 2 are duplicates, and 00:00, 00:01 and
  // 00:02 are left.
  const std::string three = "Rows loaded : 5\nDuplicates  : 2\nFinal rows  : 3\n";
  // The files of a list enter the queue where the option stands among the arguments, so a_ wins
  // 00:00 when named before the list and loses it when named after. Two lists add up: b, c, c, b
  // give 6 rows, with 00:00 four times and 00:02 twice, so 3 + 1 = 4 are duplicates.
  const Case cases[] = {
      {"LF", {"--files-from", lf}, "/dev/null", "2024.01.01,00:00,b,,,,\r\n", two},
      {"CR LF", {"--files-from", crlf}, "/dev/null", "2024.01.01,00:00,c,,,,\r\n", two},
      {"NUL", {"--files0-from", nul}, "/dev/null", "2024.01.01,00:00,c,,,,\r\n", two},
      {"LF from standard input", {"--files-from", "-"}, crlf, "2024.01.01,00:00,c,,,,\r\n", two},
      {"NUL from standard input", {"--files0-from=-"}, nul, "2024.01.01,00:00,c,,,,\r\n", two},
      {"where the option stands",
       {a_, "--files-from", lf},
       "/dev/null",
       "2024.01.01,00:00,a,,,,\r\n",
       three},
      {"before a file",
       {"--files0-from", nul, a_},
       "/dev/null",
       "2024.01.01,00:00,c,,,,\r\n",
       three},
      {"two lists",
       {"--files-from", lf, "--files-from", crlf},
       "/dev/null",
       "2024.01.01,00:00,b,,,,\r\n",
       "Rows loaded : 6\nDuplicates  : 4\nFinal rows  : 2\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", out_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args, {}, Streams::reading(c.stdin_path));
    EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.summary) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(first_row(), c.first_row) << c.name;
  }
}

TEST_F(Conventions, ListsThatCannotBeUsed) {
  const std::string nul = folder_.write("nul.txt", a_ + "\0"s);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string error;
  };
  // Standard input can be read once, so two lists from it, or a list and an input, are refused
  // whichever comes first.
  const Case cases[] = {
      {"missing",
       {"--files-from", folder_.at("none.txt")},
       "--files-from " + folder_.at("none.txt") + ": cannot read: No such file or directory"},
      {"missing, NUL",
       {"--files0-from", folder_.at("none.txt")},
       "--files0-from " + folder_.at("none.txt") + ": cannot read: No such file or directory"},
      {"a folder",
       {"--files-from", folder_.path()},
       "--files-from " + folder_.path() + ": cannot read: Is a directory"},
      {"NUL in a list of lines",
       {"--files-from", nul},
       "--files-from " + nul +
           ": holds a NUL byte; a list of NUL-separated names is read by --files0-from"},
      {"empty name",
       {"--files-from="},
       "option --files-from needs a file name or -, not an empty value"},
      {"standard input twice",
       {"--files-from", "-", "--files0-from", "-"},
       "--files-from - and --files0-from - cannot both read standard input"},
      {"standard input as a list and an input",
       {"-", "--files0-from", "-"},
       "--files0-from - and the input - cannot both read standard input"},
      {"no value", {"--files0-from"}, "option --files0-from needs a file name or -"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", out_};
    // The case's arguments go last, so that the --files0-from of the "no value" case has nothing
    // after it to take as its value.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 2) << c.name;
    EXPECT_EQ(r.err, "talvorin-merge: " + c.error + "\n" + kUsage) << c.name;
  }
  // Checked once after the loop: the cases share out_, so one refused run that wrote it would show
  // here.
  EXPECT_FALSE(testing::exists(out_));
}

// More files than a command line holds, in one run: every row.
TEST_F(Conventions, FortyThousandFilesFromStandardInput) {
  // A folder of its own keeps the 40,000 inputs apart from the fixture's files.
  const TempFolder many;
  constexpr int kFiles = 40000;
  std::string list;
  std::string expected;
  for (int i = 0; i < kFiles; ++i) {
    char row[64];
    // Gives each file a minute of its own, with 28 days to a month so that every date exists. The
    // last, i = 39999, is day 27 counted from 0 and minute 1119 of it, so 2024.01.28,18:39. As no
    // minute repeats, no row may be dropped as a duplicate.
    std::snprintf(row, sizeof row, "2024.%02d.%02d,%02d:%02d,%d,,,,", 1 + i / 1440 / 28,
                  1 + i / 1440 % 28, i % 1440 / 60, i % 60, i);
    const std::string path = many.at(std::to_string(i) + ".csv");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fprintf(file, "%s\n", row);
    // Buffered bytes may be written only at the close, so a full disk can first show here.
    ASSERT_EQ(std::fclose(file), 0);
    // Adds the NUL as a char, which counts as one byte; the last name is ended by one too.
    list += path + '\0';
    expected += std::string(row) + "\r\n";
  }
  const std::string list_file = folder_.write("list0", list);
  const ProgramRun r = run({"--files0-from", "-", "-o", out_}, {}, Streams::reading(list_file));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Rows loaded : 40,000\nDuplicates  : 0\nFinal rows  : 40,000\n");
  // EXPECT_EQ would print both strings on a mismatch, and they are about a megabyte each.
  EXPECT_TRUE(read_bytes(out_) == expected);
}

TEST_F(Conventions, AFolderIsRefused) {
  ASSERT_EQ(::mkdir(folder_.at("sub").c_str(), 0755), 0);
  const std::string sub = folder_.at("sub");
  const std::string list = folder_.write("list", sub + "\n");
  const std::string hint =
      " is a folder: name the files in it (" + sub +
      "/*.csv) or, for more files than a command line holds, list them: find " + sub +
      " -name '*.csv' -print0 | talvorin-merge --files0-from - -o OUTPUT";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string error;
  };
  // One folder refuses the whole run, even beside a good input, and one named in a list gets the
  // same message as one on the command line.
  const Case cases[] = {
      {"given", {a_, sub}, sub + hint},
      {"with a slash", {sub + "/"}, sub + "/" + hint},
      {"listed", {"--files-from", list}, sub + hint},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", out_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 2) << c.name;
    EXPECT_EQ(r.err, "talvorin-merge: " + c.error + "\n" + kUsage) << c.name;
  }
}

// Left out, -o is standard output when that is a pipe; a file there (already
// emptied by the shell) still needs -o.
TEST_F(Conventions, StandardOutputWhenOutputIsLeftOutInAPipe) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  std::string received;
  // Reads while the program runs: a pipe holds a limited amount, and a writer with no reader would
  // block once it is full. The reader ends at end of file, which comes only when the write ends
  // are closed, so the close has to come before the join.
  std::thread reader([&] { received = read_all(pipe_ends[0]); });
  const ProgramRun piped = run({a_, b_}, {}, Streams::writing_to(pipe_ends[1]));
  ::close(pipe_ends[1]);
  // The join also makes received safe to read here, as the thread writes it.
  reader.join();
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(received,
            "2024.01.01,00:00,a,,,,\r\n2024.01.01,00:01,a,,,,\r\n2024.01.01,00:02,b,,,,\r\n");
  // The rows take standard output, so the summary moves to standard error and cannot mix with
  // them.
  EXPECT_EQ(piped.err, "Rows loaded : 4\nDuplicates  : 1\nFinal rows  : 3\n");

  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool pipe;
  };
  // A pipe is not enough when the report or the conflicts go to standard output as well, even
  // under the name /dev/stdout; the run then still asks for -o.
  const Case refused[] = {
      {"into a file", {a_}, false},
      {"the report on standard output", {"--report", "-", a_}, true},
      {"conflicts on standard output by another name", {"--conflicts", "/dev/stdout", a_}, true},
  };
  for (const Case& c : refused) {
    ProgramRun r;
    if (c.pipe) {
      // The write end of the pipe before was closed, so a case needs a new one.
      ASSERT_EQ(::pipe(pipe_ends), 0);
      std::thread drain([&] { received = read_all(pipe_ends[0]); });
      r = run(c.args, {}, Streams::writing_to(pipe_ends[1]));
      ::close(pipe_ends[1]);
      drain.join();
    } else {
      r = run(c.args);
    }
    EXPECT_EQ(r.exit_code, 2) << c.name;
    EXPECT_EQ(r.err, "talvorin-merge: no output file given (-o OUTPUT)\n"s + kUsage) << c.name;
  }
}

// An output among two or more inputs is named, with its place in the queue,
// by what it is; alone, or with -q, it is not.
TEST_F(Conventions, OutputAmongTheInputs) {
  // The target is relative, so it is looked up in the link's own folder.
  ASSERT_EQ(::symlink("a.csv", folder_.at("link.csv").c_str()), 0);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string note;
  };
  // Inputs are matched to the output by the file they lead to, while the note uses the name given
  // to -o. So ./b.csv is found as b.csv, input 3 of 4, and link.csv as a.csv, input 2 of 2. In
  // last place the note says that earlier rows win.
  const Case cases[] = {
      {"first",
       {"-o", "a.csv", "a.csv", "b.csv"},
       "talvorin-merge: a.csv is also input 1 of 2; its rows win over later inputs' (queue order)\n"},
      {"by another name",
       {"-o", "./b.csv", "a.csv", "link.csv", "b.csv", "c d.csv"},
       "talvorin-merge: ./b.csv is also input 3 of 4; its rows win over later inputs' (queue "
       "order)\n"},
      {"through a link",
       {"-o", "link.csv", "b.csv", "a.csv"},
       "talvorin-merge: link.csv is also input 2 of 2; earlier inputs' rows win over its (queue "
       "order)\n"},
      {"listed",
       {"-o", "b.csv", "--files-from", "list"},
       "talvorin-merge: b.csv is also input 2 of 2; earlier inputs' rows win over its (queue "
       "order)\n"},
      {"alone", {"-o", "a.csv", "a.csv"}, ""},
      {"quiet", {"-q", "-o", "a.csv", "a.csv", "b.csv"}, ""},
  };
  folder_.write("list", "c d.csv\nb.csv\n");
  for (const Case& c : cases) {
    // Run inside the folder so that the relative names, those in the list too, are found there.
    // Earlier cases have by then rewritten a.csv or b.csv, so the check is on the notes and not on
    // the rows.
    const ProgramRun r = run(c.args, {.folder = folder_.path(), .stderr_path = ""});
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(r.err, c.note) << c.name;
  }
}

// An existing file replaced by the rows of one input is named at a terminal
// (the output perhaps forgotten), not elsewhere: a job that rebuilds a file
// from one download every day is a real use.
TEST_F(Conventions, OneInputReplacingAFileIsNamedAtATerminal) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The other end of the terminal can be opened by name only after grantpt and unlockpt.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  char terminal[128];
  ASSERT_EQ(::ptsname_r(master, terminal, sizeof terminal), 0);
  // Standard error goes to the terminal, so the note is read from the master end below and not
  // from r.err.
  const ProgramRun r =
      run({"-o", "a.csv", "b.csv"}, {.folder = folder_.path(), .stderr_path = terminal});
  EXPECT_EQ(r.exit_code, 0);
  std::string shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char chunk[4096];
  // The master end is non-blocking by now, so the loop ends when nothing is left to read instead
  // of waiting for more.
  for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;)
    shown.append(chunk, static_cast<std::size_t>(got));
  ::close(master);
  // Looks for the text without its line end, because a terminal may turn a newline into CR LF.
  EXPECT_THAT(shown, HasSubstr("talvorin-merge: a.csv is replaced by the rows of one input, b.csv; "
                               "to add them to it, name it as an input too: -o a.csv a.csv b.csv"));

  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const Case silent[] = {
      {"not at a terminal", {"-o", "a.csv", "b.csv"}},
      {"a new output", {"-o", "new.csv", "b.csv"}},
      {"an empty output", {"-o", "empty.csv", "b.csv"}},
  };
  folder_.write("empty.csv", "");
  for (const Case& c : silent) {
    const ProgramRun quiet = run(c.args, {.folder = folder_.path(), .stderr_path = ""});
    EXPECT_EQ(quiet.exit_code, 0) << c.name;
    EXPECT_EQ(quiet.err, "") << c.name;
  }
}

// --check merges and warns as ever, and writes no output.
TEST_F(Conventions, CheckWritesNoOutput) {
  const std::string skipped =
      folder_.write("skipped.csv", "Date,Time\n2024.01.01,00:00,s,,,,\nx\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  // a_ brings 2 rows and skipped 1, with 00:00 in both, so the summary is that of a real merge.
  // With -o the run is refused in either order of the two options.
  const Case cases[] = {
      {"files",
       {"--check", a_, skipped},
       0,
       "Rows loaded : 3\nDuplicates  : 1\nFinal rows  : 2\n",
       "talvorin-merge: warning: " + skipped +
           ": 2 of 3 records skipped (line 3: 1 field, fewer than 7)\n"},
      {"with -o",
       {"--check", "-o", out_, a_},
       2,
       "",
       "talvorin-merge: --check writes no output: leave out -o\n"s + kUsage},
      {"-o first",
       {"-o", out_, "--check", a_},
       2,
       "",
       "talvorin-merge: --check writes no output: leave out -o\n"s + kUsage},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  // The whole folder is compared, so a temporary file left behind would fail the test as an output
  // would.
  EXPECT_EQ(folder_.names(),
            (std::vector<std::string>{"a.csv", "b.csv", "c d.csv", "skipped.csv"}));
}

TEST_F(Conventions, ShortOptions) {
  // The text of --version is what the -V cases are held to, so a new version number needs no
  // change here.
  const ProgramRun version = run({"--version"});
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::string rows = "2024.01.01,00:00,a,,,,\r\n2024.01.01,00:01,a,,,,\r\n";
  // In a bundle -o takes the rest of the word as its value, or the next argument if nothing is
  // left. That is why -o-q writes to a file named "-q" and still prints the summary, while -qo
  // prints none.
  const Case cases[] = {
      {"-V", {"-V"}, 0, version.out, ""},
      {"-qV", {"-qV"}, 0, version.out, ""},
      {"-qo OUT", {"-qo", out_, a_}, 0, "", ""},
      {"-qoOUT", {"-qo" + out_, a_}, 0, "", ""},
      {"-qo -", {"-qo", "-", a_}, 0, rows, ""},
      {"-qo missing its value",
       {a_, "-qo"},
       2,
       "",
       "talvorin-merge: option -o needs a file name\n"s + kUsage},
      {"an unknown one in a bundle",
       {"-qx", a_},
       2,
       "",
       "talvorin-merge: unknown option -x in -qx\n"s + kUsage},
      {"an unknown one alone", {"-x", a_}, 2, "", "talvorin-merge: unknown option -x\n"s + kUsage},
      {"a dash in a bundle",
       {"-q--", a_},
       2,
       "",
       "talvorin-merge: unknown option -- in -q--\n"s + kUsage},
      {"a value is not a bundle",
       {"-o-q", a_},
       0,
       "Rows loaded : 2\nDuplicates  : 0\nFinal rows  : 2\n",
       ""},
  };
  for (const Case& c : cases) {
    // The folder is the working one, so the file named "-q" lands there and goes with it.
    const ProgramRun r = run(c.args, {.folder = folder_.path(), .stderr_path = ""});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  // Shows that "-q" was taken as the output's name and holds the merged rows.
  EXPECT_EQ(read_bytes(folder_.at("-q")), rows);
}

}  // namespace
}  // namespace talvorin
