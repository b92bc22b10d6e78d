// See holidays_file.h.
#include "report/holidays_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "report/market_calendar.h"

namespace talvorin::report {

namespace {

// Serves both the look at a path and the look at an open descriptor, so either refuses a file in
// the same words. The type comes first because st_size says how much there is to read only for a
// regular file.
auto problem_of(const struct stat& info) -> std::optional<std::string> {
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (std::uint64_t(info.st_size) > kHolidaysFileLimit) return "larger than 1 MiB";
  return std::nullopt;
}

auto cannot_read(const std::string& path, const std::string& reason) -> MergeError {
  return MergeError{path + ": cannot read: " + reason};
}

// Closes the descriptor however reading ends.
struct Descriptor {
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  auto operator=(const Descriptor&) -> Descriptor& = delete;
  ~Descriptor() { ::close(fd_); }
  int fd_;
};

}  // namespace

// Judges the path only as it stands now; read_holidays_file checks again on the descriptor it has
// opened.
auto holidays_file_problem(const std::string& path) -> std::optional<std::string> {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return problem_of(info);
}

auto read_holidays_file(const std::string& path, std::vector<std::int64_t>& days)
    -> std::optional<MergeError> {
  // Not blocking: opening a FIFO would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return cannot_read(path, std::strerror(errno));
  const Descriptor file(fd);
  struct stat info {};
  // Asks about the file that was opened, not the path, which may name another file by now.
  if (::fstat(fd, &info) != 0) return cannot_read(path, std::strerror(errno));
  if (auto problem = problem_of(info)) return cannot_read(path, *problem);
  // One byte past the limit tells a file that grew since.
  std::string text(kHolidaysFileLimit + 1, '\0');
  std::size_t size = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until end of file or a full
  // buffer, and starts again after a signal.
  while (size < text.size()) {
    const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return cannot_read(path, std::strerror(errno));
    if (got == 0) break;
    size += std::size_t(got);
  }
  // A file of exactly 1,048,576 bytes passes; one byte more fills the buffer and is refused.
  if (size > kHolidaysFileLimit) return cannot_read(path, "larger than 1 MiB");
  text.resize(size);
  if (auto error = read_holidays(text, days)) return MergeError{path + ": " + *error};
  return std::nullopt;
}

}  // namespace talvorin::report
