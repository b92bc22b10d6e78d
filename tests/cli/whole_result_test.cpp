// talvorin-merge writes its whole result or nothing, run as a separate
// process: the output, the report, the conflicts file and the picture are put
// in place together once all are complete. A failure or a signal before then
// leaves every earlier file as it was and no temporary file anywhere; two runs
// onto the same paths at once end with all four files from one of them.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::kProgram;
using testing::read_bytes;
using testing::TempFolder;

constexpr const char* kA = "2024.01.02,10:00,1,2,0.5,1.5,10\n2024.01.03,10:00,1,2,0.5,1.5,10\n";
constexpr const char* kB = "2024.01.02,10:00,1,2,0.5,1.6,10\n2024.01.04,10:00,1,2,0.5,1.5,10\n";
const std::vector<std::string> kFiles = {"out.csv", "r.json", "c.csv", "p.svg"};
const std::vector<std::string> kEarlierRun = {
    "-o", "out.csv", "--report", "r.json", "--conflicts", "c.csv", "--coverage", "p.svg", "a.csv"};

// A week-day's minutes with every third one missing: a report of some hundred
// kilobytes, more than a pipe holds.
auto minutes_with_holes() -> std::string {
  std::string text;
  for (int minute = 0; minute < 3000; ++minute) {
    if (minute % 3 == 0) continue;
    char line[64];
    std::snprintf(line, sizeof line, "2024.01.%02d,%02d:%02d,1,2,0.5,1.5,10\n", 8 + minute / 1440,
                  minute % 1440 / 60, minute % 60);
    text += line;
  }
  return text;
}

// A talvorin-merge started in `folder` with TMPDIR set to `tmpdir`, its
// standard output to `stdout_fd` (or /dev/null) and its standard error caught.
class Started {
 public:
  Started(const std::vector<std::string>& args, const std::string& folder,
          const std::string& tmpdir, int stdout_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, capture_.at("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The ending signals act as they would from a terminal, however the
    // tests were started (a background job ignores SIGINT).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
      sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    std::vector<std::string> env = {"TMPDIR=" + tmpdir};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string(*entry).starts_with("TMPDIR=")) continue;
      env.emplace_back(*entry);
    }
    std::vector<char*> env_pointers;
    env_pointers.reserve(env.size() + 1);
    for (std::string& entry : env) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);
    if (posix_spawn(&pid_, kProgram, &actions, &attributes, pointers.data(), env_pointers.data()) !=
        0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  Started(const Started&) = delete;
  auto operator=(const Started&) -> Started& = delete;
  ~Started() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  [[nodiscard]] auto pid() const -> pid_t { return pid_; }
  // Whether it has ended, without waiting.
  auto ended() -> bool {
    if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  // Waits for its end: its exit code, or -1 for a signal (`signal`).
  auto wait() -> int {
    if (!ended_ && ::waitpid(pid_, &status_, 0) == pid_) ended_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  [[nodiscard]] auto signal() const -> int { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
  [[nodiscard]] auto err() const -> std::string { return read_bytes(capture_.at("stderr")); }

 private:
  TempFolder capture_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

// The folder where every case runs, after an earlier run has written the
// four files; and an empty TMPDIR.
struct Earlier {
  TempFolder folder;
  TempFolder tmpdir;
  std::map<std::string, std::string> files;

  Earlier() {
    folder.write("a.csv", kA);
    folder.write("b.csv", kB);
    folder.write("holes.csv", minutes_with_holes());
    Started run(kEarlierRun, folder.path(), tmpdir.path());
    if (run.wait() != 0) throw std::runtime_error("the earlier run failed: " + run.err());
    for (const std::string& name : kFiles) files[name] = read_bytes(folder.at(name));
  }

  // Every earlier file as it was, nothing else beside them, TMPDIR empty.
  void expect_as_it_was() const {
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(name);
      EXPECT_EQ(read_bytes(folder.at(name)), bytes);
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.csv", "b.csv", "c.csv", "holes.csv",
                                                        "out.csv", "p.svg", "r.json"}));
    EXPECT_EQ(tmpdir.names(), std::vector<std::string>{});
  }
};

auto temporary_files_in(const TempFolder& folder) -> std::size_t {
  std::size_t count = 0;
  for (const std::string& name : folder.names()) count += name.ends_with(".tmp") ? 1 : 0;
  return count;
}

TEST(WholeResultTest, AFailureLeavesEveryEarlierFile) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"picture folder missing",
       {"-o", "out.csv", "--report", "r.json", "--conflicts", "c.csv", "--coverage",
        "missing/p.svg", "a.csv", "b.csv"},
       "Error: missing/p.svg: cannot create file: No such file or directory\n"},
      {"picture folder a file",
       {"-o", "out.csv", "--report", "r.json", "--conflicts", "c.csv", "--coverage", "a.csv/p.svg",
        "a.csv", "b.csv"},
       "Error: a.csv/p.svg: cannot create file: Not a directory\n"},
      {"report folder missing",
       {"-o", "out.csv", "--report", "/nonexistent/r.json", "--conflicts", "c.csv", "--coverage",
        "p.svg", "a.csv", "b.csv"},
       "Error: /nonexistent/r.json: cannot create file: No such file or directory\n"},
      {"conflicts on a full disk",
       {"-o", "out.csv", "--report", "r.json", "--conflicts", "/dev/full", "--coverage", "p.svg",
        "a.csv", "b.csv"},
       "Error: /dev/full: cannot write: No space left on device\n"},
      {"report on a full disk",
       {"-o", "out.csv", "--report", "/dev/full", "--conflicts", "c.csv", "--coverage", "p.svg",
        "a.csv", "b.csv"},
       "Error: /dev/full: cannot write: No space left on device\n"},
      {"picture on a full disk",
       {"-o", "out.csv", "--report", "r.json", "--conflicts", "c.csv", "--coverage", "/dev/full",
        "holes.csv", "b.csv"},
       "Error: /dev/full: cannot write: No space left on device\n"},
      {"an input not there",
       {"-o", "out.csv", "--report", "r.json", "--conflicts", "c.csv", "--coverage", "p.svg",
        "a.csv", "missing.csv"},
       "Error: missing.csv: cannot open: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Earlier earlier;
    Started run(c.args, earlier.folder.path(), earlier.tmpdir.path());
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(run.err(), c.err);
    earlier.expect_as_it_was();
  }
}

// The report goes to a pipe that is not read: the run stops there, with the
// output, conflicts and picture complete under their temporary names, and a
// signal ends it before any is put in place.
TEST(WholeResultTest, ASignalBeforeTheFilesAreInPlaceLeavesEveryEarlierFile) {
  struct Case {
    std::string name;
    int signal;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Earlier earlier;
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);  // the least a pipe holds; a hint
    Started run({"-o", "out.csv", "--report", "-", "--conflicts", "c.csv", "--coverage", "p.svg",
                 "holes.csv", "a.csv", "b.csv"},
                earlier.folder.path(), earlier.tmpdir.path(), pipe_ends[1]);
    ::close(pipe_ends[1]);
    // The first bytes of the report: everything else is complete by then.
    pollfd readable{pipe_ends[0], POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 60'000), 1);
    EXPECT_EQ(temporary_files_in(earlier.folder), 3U);
    ASSERT_EQ(::kill(run.pid(), c.signal), 0);
    EXPECT_EQ(run.wait(), -1);
    EXPECT_EQ(run.signal(), c.signal);
    ::close(pipe_ends[0]);
    earlier.expect_as_it_was();
  }
}

using Files = std::map<std::string, std::string>;

auto files_in(const TempFolder& folder) -> Files {
  Files files;
  for (const std::string& name : kFiles) files[name] = read_bytes(folder.at(name));
  return files;
}

auto merging(const std::vector<std::string>& inputs) -> std::vector<std::string> {
  std::vector<std::string> args = {"-o",          "out.csv", "--report",   "r.json",
                                   "--conflicts", "c.csv",   "--coverage", "p.svg"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  return args;
}

// What a run writes alone, after the earlier one.
auto run_alone(const Earlier& earlier, const std::vector<std::string>& inputs) -> Files {
  Started run(merging(inputs), earlier.folder.path(), earlier.tmpdir.path());
  EXPECT_EQ(run.wait(), 0) << run.err();
  return files_in(earlier.folder);
}

// Starts two runs while holding the lock the runs put their files in place
// under, waits until both have their four files complete under temporary
// names (or one has ended early), lets go and waits for both.
void run_both_at_once(const Earlier& earlier, const std::vector<std::string>& first_inputs,
                      const std::vector<std::string>& second_inputs) {
  const int folder = ::open(earlier.folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  Started first(merging(first_inputs), earlier.folder.path(), earlier.tmpdir.path());
  Started second(merging(second_inputs), earlier.folder.path(), earlier.tmpdir.path());
  while (temporary_files_in(earlier.folder) < 2 * kFiles.size() && !first.ended() &&
         !second.ended()) {
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
  EXPECT_EQ(temporary_files_in(earlier.folder), 2 * kFiles.size());
  ::close(folder);
  EXPECT_EQ(first.wait(), 0) << first.err();
  EXPECT_EQ(second.wait(), 0) << second.err();
}

// The test holds the lock, so both runs are complete and waiting when it
// lets go: without the lock their renames would be free to interleave.
TEST(WholeResultTest, TwoRunsOntoTheSamePathsEndWithAllFourFilesOfOne) {
  struct Case {
    std::string name;
    std::vector<std::string> first_inputs;
    std::vector<std::string> second_inputs;
  };
  const Case cases[] = {
      {"inputs in two orders", {"a.csv", "b.csv"}, {"b.csv", "a.csv"}},
      {"other inputs", {"holes.csv", "a.csv", "b.csv"}, {"b.csv", "a.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Earlier earlier;
    const Files first_alone = run_alone(earlier, c.first_inputs);
    const Files second_alone = run_alone(earlier, c.second_inputs);
    for (const std::string& name : kFiles)
      EXPECT_NE(first_alone.at(name), second_alone.at(name)) << name;

    run_both_at_once(earlier, c.first_inputs, c.second_inputs);
    const Files files = files_in(earlier.folder);
    EXPECT_TRUE(files == first_alone || files == second_alone);
    EXPECT_EQ(temporary_files_in(earlier.folder), 0U);
    EXPECT_EQ(earlier.tmpdir.names(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace talvorin
