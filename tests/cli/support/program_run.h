// Runs talvorin-merge as a separate process, each argument passed as one
// argument (no shell), with its standard output and error caught.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace talvorin::testing {

inline constexpr const char* kProgram = TALVORIN_BINARY_DIR "/src/cli/talvorin-merge";

struct ProgramRun {
  int exit_code = -1;  // -1 when a signal ended the program
  int signal = 0;  // the signal that ended it, or 0
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string folder;  // the working folder; the test's own when empty
  std::string stderr_path;  // where stderr goes; caught in a file when empty
};

// Where standard input comes from and standard output goes.
struct Streams {
  std::string stdin_path = "/dev/null";
  int stdout_fd = -1;  // where stdout goes; caught in a file when -1
  std::string stdout_before;  // what the caught stdout holds before, opened to append

  static auto reading(std::string path) -> Streams {
    Streams streams;
    streams.stdin_path = std::move(path);
    return streams;
  }
  static auto writing_to(int fd) -> Streams {
    Streams streams;
    streams.stdout_fd = fd;
    return streams;
  }
  static auto appending_to(std::string before) -> Streams {
    Streams streams;
    streams.stdout_before = std::move(before);
    return streams;
  }
};

auto run(const std::vector<std::string>& args, const RunOptions& options = {},
         const Streams& streams = {}) -> ProgramRun;

class TempFolder;

// Files to write in a folder before a run: each one's name and bytes.
using NamedFiles = std::vector<std::pair<std::string, std::string>>;

// talvorin-merge run in `folder` with `args` and then the names of `inputs`,
// each written there first.
auto run_on(const TempFolder& folder, std::vector<std::string> args, const NamedFiles& inputs)
    -> ProgramRun;

// Runs any program with `args` (argv[0] included, looked up on PATH) and
// returns its exit code, standard output and error; -1 when it could not be
// started.
auto run_tool(const std::vector<std::string>& args) -> ProgramRun;

// Everything that can be read from `fd` until its writers have all gone; closes it.
auto read_all(int fd) -> std::string;

}  // namespace talvorin::testing
