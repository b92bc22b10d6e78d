// The window program started where no window can open: without DISPLAY, with
// DISPLAY naming a display that no X server answers, and with a server that
// refuses the connection. It says so in one line on standard error and ends
// with status 1, without an abort.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"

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

using Changes = std::map<std::string, std::optional<std::string>>;

// Runs the window program with the environment of this process, each
// variable in `changes` set to its value or removed.
auto run_window_program(const Changes& changes) -> Outcome {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!changes.contains(std::string(text.substr(0, text.find('='))))) env.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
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

auto free_display() -> std::string {
  int number = 77;
  while (display_answers(number)) ++number;
  return ":" + std::to_string(number);
}

TEST(NoDisplay, OneLineOnStandardErrorAndStatusOne) {
  const std::string absent = free_display();
  struct Case {
    Changes environment;
    std::string message;
  };
  const Case cases[] = {
      {{{"DISPLAY", std::nullopt}},
       "talvorin: cannot open the window: no display name and no $DISPLAY environment variable\n"},
      {{{"DISPLAY", absent}},
       "talvorin: cannot open the window: couldn't connect to display \"" + absent + "\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome run = run_window_program(c.environment);
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
}

// An X server that wants a cookie the program does not have: Xlib's own
// report of the refusal (written once per attempt) becomes part of the line.
TEST(NoDisplay, ARefusingServerIsNamedWithItsReason) {
  testing::TempFolder folder;
  // One MIT-MAGIC-COOKIE-1 for any display: family 0xFFFF, empty address and
  // number, then the name and the 16 bytes of the cookie, each length-prefixed.
  const std::string cookie_name = "MIT-MAGIC-COOKIE-1";
  std::string entry = std::string("\xFF\xFF\0\0\0\0", 6) + '\0' +
                      static_cast<char>(cookie_name.size()) + cookie_name + '\0' + '\x10' +
                      "0123456789abcdef";
  const std::string auth = folder.write("Xauthority", entry);

  const std::string display = free_display();
  std::string xvfb = "Xvfb";
  std::vector<std::string> args = {xvfb, display, "-auth", auth, "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t server = 0;
  const int spawned = ::posix_spawnp(&server, "Xvfb", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) GTEST_SKIP() << "cannot start Xvfb";
  const int number = std::stoi(display.substr(1));
  for (int i = 0; i < 3000 && !display_answers(number); ++i) ::usleep(10000);

  const Outcome run = run_window_program({{"DISPLAY", display}, {"XAUTHORITY", "/dev/null"}});
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_EQ(run.err, "talvorin: cannot open the window: couldn't connect to display \"" + display +
                         "\" (Authorization required, but no authorization protocol specified)\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace talvorin
