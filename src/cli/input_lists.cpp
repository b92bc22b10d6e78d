// See input_lists.h.
#include "cli/input_lists.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvorin::cli {

auto split_input_list(std::string_view bytes, ListSeparator separator) -> SplitList {
  SplitList list;
  const char end = separator == ListSeparator::nul ? '\0' : '\n';
  // Checked before any path is taken, so a list that is refused yields no paths. With the nul
  // separator the byte is the terminator and is expected.
  if (separator == ListSeparator::line && bytes.find('\0') != std::string_view::npos) {
    list.error = "holds a NUL byte; a list of NUL-separated names is read by --files0-from";
    return list;
  }
  while (!bytes.empty()) {
    const std::size_t at = bytes.find(end);
    // When no terminator is left, substr(0, npos) takes the rest, so a last path without a line
    // end still counts. In line mode "a\r\n\nb" gives "a" and "b".
    std::string_view path = bytes.substr(0, at);
    bytes.remove_prefix(at == std::string_view::npos ? bytes.size() : at + 1);
    // One CR at most is dropped, and only for lines: in a NUL-separated list it belongs to the
    // name.
    if (separator == ListSeparator::line && path.ends_with('\r')) path.remove_suffix(1);
    if (!path.empty()) list.paths.emplace_back(path);
  }
  return list;
}

auto read_input_list(const std::string& path, std::string& error) -> std::optional<std::string> {
  const bool standard_input = path == "-";
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  char block[65536];
  int failure = 0;
  while (true) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got > 0) {
      bytes.append(block, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // errno is saved here because close() below may overwrite it. Bytes read before a failure
      // are discarded, never returned as a shorter list.
      if (got < 0) failure = errno;
      break;
    }
  }
  // Standard input was not opened here, so it is left open.
  if (!standard_input) ::close(fd);
  if (failure != 0) {
    error = std::string("cannot read: ") + std::strerror(failure);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace talvorin::cli
