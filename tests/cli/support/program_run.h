// Runs talvorin-merge as a separate process, each argument passed as one
// argument (no shell), with its standard output and error caught.
#pragma once

#include <string>
#include <vector>

namespace talvorin::testing {

inline constexpr const char* kProgram = TALVORIN_BINARY_DIR "/src/cli/talvorin-merge";

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string folder;  // the working folder; the test's own when empty
  std::string stderr_path;  // where stderr goes; caught in a file when empty
};

auto run(const std::vector<std::string>& args, const RunOptions& options = {}) -> ProgramRun;

// Runs any program with `args` (argv[0] included) and returns its exit code,
// standard output and error; -1 when it could not be started.
auto run_tool(const std::vector<std::string>& args) -> ProgramRun;

}  // namespace talvorin::testing
