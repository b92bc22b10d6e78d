// See input_file.h.
#include "io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace talvorin {

auto system_error(const std::string& path, const char* what) -> MergeError {
  return MergeError{path + ": " + what + ": " + std::system_category().message(errno)};
}

InputFile::~InputFile() {
  // owned_ is set only after a successful open of a path, so a failed open or standard input
  // leaves nothing to close.
  if (owned_) ::close(fd_);
}

auto InputFile::open(const std::string& path, bool dash_is_stdin) -> std::optional<MergeError> {
  if (dash_is_stdin && path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return system_error(path, "cannot open");
    owned_ = true;
  }
  struct stat info {};
  // Standard input redirected from a file counts as regular too. If fstat fails, the input is
  // still usable: it is treated like a pipe, with size 0.
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    regular_ = true;
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
  return std::nullopt;
}

auto InputFile::size_now() const -> std::uint64_t {
  struct stat info {};
  if (!regular_ || ::fstat(fd_, &info) != 0) return size_;
  return static_cast<std::uint64_t>(info.st_size);
}

auto InputFile::block_size_for(std::size_t block_size) const -> std::size_t {
  constexpr std::size_t kSmallest = 4096;
  // For blocks of 65536 bytes, a file of 10000 gets 10001 and one of 100 gets 4096; a pipe, whose
  // length is unknown, gets the full block.
  if (!regular_ || size_ >= block_size) return block_size;
  // One byte more than the file, so that the first read takes all of it.
  return std::max(kSmallest, std::size_t(size_) + 1);
}

auto is_rereadable(const std::string& path, bool dash_is_stdin) -> bool {
  if (dash_is_stdin && path == "-") return false;
  struct stat info {};
  // A failed stat gives false rather than an error, so a missing path is left for open() to
  // report.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace talvorin
