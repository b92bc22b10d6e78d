// Closing the window during a large merge, in a child process that starts the
// window as the program does (tests/app/helpers/close_during_merge.cpp): the
// process ends at once without waiting for the merge, and the output path
// holds what it held before or the complete output, never part of one, with
// no temporary file left beside it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

// About 150 MB of rows in the output form, ascending and without duplicate
// timestamps, so that the merged output is exactly these bytes. Large enough
// that the merge takes seconds, far longer than the time allowed to exit.
auto write_large_input(const std::string& path) -> std::string {
  std::string text;
  text.reserve(std::size_t{160} << 20);
  char row[80];
  for (int year = 1900; text.size() < (std::size_t{150} << 20); ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 28; ++day) {
        for (int minute = 0; minute < 24 * 60; ++minute) {
          const int n = std::snprintf(
              row, sizeof row, "%04d.%02d.%02d,%02d:%02d,1.23456,1.23460,1.23450,1.23455,%d\r\n",
              year, month, day, minute / 60, minute % 60, minute);
          text.append(row, std::size_t(n));
        }
      }
    }
  }
  std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
  return text;
}

// Runs the helper; returns its exit status, or -1 when it did not end within
// `allowed` of printing "closing" (it is then killed).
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
  char c;
  while (printed.find("closing\n") == std::string::npos && ::read(out[0], &c, 1) == 1) printed += c;
  const auto closed = std::chrono::steady_clock::now();
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - closed < allowed) {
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
  const std::string merged = write_large_input(input);
  const std::string helper = TALVORIN_BINARY_DIR "/tests/close_during_merge";

  struct Case {
    const char* name;
    const char* caption;  // the window closes when the progress caption begins so
    bool may_complete;  // the output may have been completed before the close
    bool unnamed_files;  // false: the output is built under a temporary name
  };
  const Case cases[] = {
      {"while reading", "Reading ", false, true},
      {"while writing", "Writing output file", true, true},
      {"with its temporary file there, no O_TMPFILE", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = folder.write("out.csv", "earlier output\r\n");
    std::string printed;
    std::vector<std::string> args = {helper, c.caption, output, input};
    if (!c.unnamed_files) args.insert(args.begin() + 1, "--no-unnamed-files");
    const int status = run_and_close(args, std::chrono::seconds(1), printed);
    ASSERT_NE(printed.find("closing\n"), std::string::npos) << printed;
    ASSERT_NE(status, -1) << "still running a second after the window was closed";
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
