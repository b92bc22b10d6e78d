// See program_run.h.
#include "cli/support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_folder.h"

// POSIX leaves it to the program to declare this. The child is given the test's own environment
// unchanged.
extern char** environ;

namespace talvorin::testing {

namespace {

// Output is caught in files, not pipes, so the child cannot block on a full pipe while waitpid
// waits for it to end.
auto run_program(const std::vector<std::string>& args, const RunOptions& options,
                 const Streams& streams) -> ProgramRun {
  const std::string& stderr_path = options.stderr_path;
  // A folder of its own, so the caught files do not show up when a test lists the names in its
  // working folder.
  TempFolder capture;
  const std::string out_path = streams.stdout_before.empty()
                                   ? capture.at("stdout")
                                   : capture.write("stdout", streams.stdout_before);
  const std::string err_path = stderr_path.empty() ? capture.at("stderr") : stderr_path;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, streams.stdin_path.c_str(), O_RDONLY, 0);
  // A descriptor from the caller takes precedence over stdout_before. dup2 clears close-on-exec on
  // the copy, so a descriptor opened with O_CLOEXEC still reaches the program as its standard
  // output.
  if (streams.stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.stdout_fd, 1);
  } else if (streams.stdout_before.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  } else {
    // Neither created nor truncated: the file already holds stdout_before, and O_APPEND puts the
    // program's bytes after it.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_APPEND, 0);
  }
  // O_NOCTTY matters when stderr_path is a terminal, which must not become the child's controlling
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
  // File actions run in the order they were added, so a relative stdin or stderr path is resolved
  // before the folder changes.
  if (!options.folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  std::vector<char*> argv;
  // The pointers lead into args, which has to stay alive and unchanged until the spawn returns.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ProgramRun result;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A program that could not be started gives exit code -1 with signal 0, which tells it from one
  // that a signal ended.
  if (spawned != 0) return result;
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // With a caller's descriptor, out stays empty and the caller reads the bytes at its own end.
  if (streams.stdout_fd < 0) result.out = read_bytes(out_path);
  if (stderr_path.empty()) result.err = read_bytes(err_path);
  return result;
}

}  // namespace

auto run(const std::vector<std::string>& args, const RunOptions& options, const Streams& streams)
    -> ProgramRun {
  std::vector<std::string> argv = {kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, options, streams);
}

auto run_on(const TempFolder& folder, std::vector<std::string> args, const NamedFiles& inputs)
    -> ProgramRun {
  for (const auto& [name, bytes] : inputs) {
    folder.write(name, bytes);
    args.push_back(name);
  }
  // The folder is the working folder, so the bare names added to args resolve to the files just
  // written.
  return run(args, {folder.path(), ""});
}

auto run_tool(const std::vector<std::string>& args) -> ProgramRun {
  return run_program(args, {}, {});
}

auto read_all(int fd) -> std::string {
  std::string text;
  char chunk[4096];
  // A pipe reports its end only when the last write end is closed, so a caller must close its own
  // copy first or this loop waits forever.
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace talvorin::testing
