// Closing the window during a large merge, in a child process that starts the
// window as the program does (tests/app/helpers/close_during_merge.cpp): the
// process ends at once without waiting for the merge, and the output path
// holds what it held before or the complete output, never part of one, with
// no temporary file left beside it. Each case holds the merge where it is
// closed, for as long as the process lives, so the merge cannot end first
// and a process that waited for it would never end: no case depends on how
// fast anything runs, and the time allowed only keeps a failure from hanging.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace talvorin {
namespace {

using testing::read_bytes;
using testing::TempFolder;

// About `size` bytes of rows in the output form, ascending and without
// duplicate timestamps, so that the merged output is exactly these bytes.
auto rows(std::size_t size) -> std::string {
  std::string text;
  text.reserve(size + 80);
  char row[80];
  for (int year = 1900; text.size() < size; ++year) {
    for (int month = 1; month <= 12 && text.size() < size; ++month) {
      for (int day = 1; day <= 28 && text.size() < size; ++day) {
        for (int minute = 0; minute < 24 * 60 && text.size() < size; ++minute) {
          const int n = std::snprintf(
              row, sizeof row, "%04d.%02d.%02d,%02d:%02d,1.23456,1.23460,1.23450,1.23455,%d\r\n",
              year, month, day, minute / 60, minute % 60, minute);
          text.append(row, std::size_t(n));
        }
      }
    }
  }
  return text;
}

// The input as a FIFO at `path` that holds what a pipe holds of `text` and
// whose writer stays open until the descriptor returned is closed: a merge
// reading it reads those rows and then waits for more. -1 on failure.
auto idle_fifo(const std::string& path, const std::string& text) -> int {
  if (::mkfifo(path.c_str(), 0600) != 0) return -1;
  // Read and write, so the open does not wait for a reader; not blocking, so
  // the write puts in what fits and returns.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::write(fd, text.data(), text.size()) <= 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Where the merge is held while the window closes.
enum class Hold {
  reading,  // the input is a FIFO whose writer (this test) stays open
  turn,  // another merge to the output holds the turn to write it
  naming,  // naming the output's temporary file never returns
};

// The input at `path`: `text` in a file, or for Hold::reading in an idle FIFO
// whose writer is returned (-1 when there is none).
auto put_input(Hold hold, const std::string& path, const std::string& text) -> int {
  std::filesystem::remove(path);
  if (hold == Hold::reading) return idle_fifo(path, text);
  std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
  return -1;
}

// The helper's command line for a case.
auto helper_args(Hold hold, bool unnamed_files, const std::string& caption,
                 const std::string& output, const std::string& input) -> std::vector<std::string> {
  std::vector<std::string> args = {TALVORIN_BINARY_DIR "/tests/close_during_merge"};
  if (!unnamed_files) args.emplace_back("--no-unnamed-files");
  if (hold == Hold::turn) args.emplace_back("--hold-turn");
  if (hold == Hold::naming) args.emplace_back("--hold-naming");
  for (const std::string& arg : {caption, output, input}) args.push_back(arg);
  return args;
}

// Runs the helper; returns its exit status, or -1 when it did not print
// "closing" and end within `allowed` (it is then killed).
auto run_and_close(const std::vector<std::string>& args, std::chrono::milliseconds allowed,
                   std::string& printed) -> int {
  int out[2];
  if (::pipe(out) != 0) return -2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) return -2;

  // Reads what the helper prints up to its "closing" line, or to its end.
  const auto deadline = std::chrono::steady_clock::now() + allowed;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
  };
  char c;
  pollfd readable{out[0], POLLIN, 0};
  while (printed.find("closing\n") == std::string::npos && left().count() > 0 &&
         ::poll(&readable, 1, static_cast<int>(left().count())) == 1 && ::read(out[0], &c, 1) == 1)
    printed += c;
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && left().count() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(out[0]);
  if (ended == child) return status;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return -1;
}

TEST(CloseDuringMerge, ProcessEndsAtOnceAndLeavesNoPartialOutput) {
  TempFolder folder;
  const std::string input = folder.at("large input.csv");
  const std::string merged = rows(std::size_t{16} << 20);

  struct Case {
    const char* name;
    Hold hold;
    const char* caption;  // the window closes when the progress caption begins so
    bool may_complete;  // the output may have been completed before the close
    bool unnamed_files;  // false: the output is built under a temporary name
  };
  const Case cases[] = {
      {"while reading", Hold::reading, "Reading ", false, true},
      {"while writing", Hold::naming, "Writing output file", true, true},
      {"with its temporary file there, no O_TMPFILE", Hold::turn, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int writer = put_input(c.hold, input, merged);
    ASSERT_TRUE(c.hold != Hold::reading || writer >= 0) << "cannot make the FIFO " << input;
    const std::string output = folder.write("out.csv", "earlier output\r\n");
    std::string printed;
    const int status = run_and_close(helper_args(c.hold, c.unnamed_files, c.caption, output, input),
                                     std::chrono::seconds(60), printed);
    if (writer >= 0) ::close(writer);  // the merge could have ended only now
    ASSERT_NE(printed.find("closing\n"), std::string::npos) << printed;
    ASSERT_NE(status, -1) << "still running a minute after the window was closed";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(printed.find("box:"), std::string::npos) << printed;

    const std::string left = read_bytes(output);
    if (c.may_complete && left.size() == merged.size()) {
      EXPECT_TRUE(left == merged);
    } else {
      EXPECT_EQ(left, "earlier output\r\n");
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"large input.csv", "out.csv"}));
  }
}

}  // namespace
}  // namespace talvorin
