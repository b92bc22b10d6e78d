// The window program started where no window can open: without DISPLAY, and
// with DISPLAY naming a display that no X server answers. It says so in one
// line on standard error and ends with status 1, without an abort.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace talvorin {
namespace {

// Whether anything accepts a connection on the local socket of X display
// `number`, at its path or at the same name in the abstract namespace.
auto display_answers(int number) -> bool {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  for (const bool abstract : {false, true}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    if (connected) return true;
  }
  return false;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

auto read_all(int fd) -> std::string {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  ::close(fd);
  return text;
}

// Runs the window program with the environment of this process, DISPLAY
// replaced by `display` or removed.
auto run_window_program(const std::optional<std::string>& display) -> Outcome {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "DISPLAY=", 8) != 0) env.emplace_back(*entry);
  }
  if (display) env.push_back("DISPLAY=" + *display);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::string program = TALVORIN_BINARY_DIR "/src/app/talvorin";
  char* argv[] = {program.data(), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  Outcome run;
  // The program writes one short line: neither pipe fills while the other is read.
  run.out = read_all(out[0]);
  run.err = read_all(err[0]);
  if (spawned == 0) ::waitpid(child, &run.status, 0);
  return run;
}

TEST(NoDisplay, OneLineOnStandardErrorAndStatusOne) {
  int free_display = 77;
  while (display_answers(free_display)) ++free_display;
  const std::string name = ":" + std::to_string(free_display);

  struct Case {
    std::optional<std::string> display;
    std::string message;
  };
  const Case cases[] = {
      {std::nullopt,
       "talvorin: cannot open the window: no display name and no $DISPLAY environment variable\n"},
      {name, "talvorin: cannot open the window: couldn't connect to display \"" + name + "\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display.value_or("DISPLAY unset"));
    const Outcome run = run_window_program(c.display);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace talvorin
