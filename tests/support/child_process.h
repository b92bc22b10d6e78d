// Runs a piece of a test in a forked child: for what must not happen to the
// test process itself (dropping root, leaving the mount namespace, ending by
// a signal). The child tells its findings as text through a pipe.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace talvorin::testing {

// The user and group "nobody": a user without privileges, for permission tests.
constexpr uid_t kNobody = 65534;

struct ChildEnd {
  int exit_code = -1;  // -1 when the child ended by a signal
  int signal = 0;  // the signal that ended it, or 0
  std::string said;  // what `body` returned, or what it wrote before it ended
};

// Runs `body` in a forked child and waits for it. The child writes what
// `body` returns to the parent and exits with 0; `say` lets the body tell
// something before ending otherwise (by a signal, or _exit).
inline auto run_in_child(
    const std::function<std::string(const std::function<void(const std::string&)>& say)>& body)
    -> ChildEnd {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const auto say = [&](const std::string& text) {
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(channel[1], text.data() + done, text.size() - done);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
    };
    say(body(say));
    ::_exit(0);
  }
  ::close(channel[1]);
  ChildEnd end;
  char chunk[4096];
  for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
    end.said.append(chunk, std::size_t(got));
  ::close(channel[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return end;
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

// Drops root for good, to the user and group nobody; false when it cannot.
inline auto become_nobody() -> bool {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

}  // namespace talvorin::testing
