// See read_backwards.h.
#include "io/read_backwards.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talvorin {

ReadBackwards::ReadBackwards(int fd, std::uint64_t size, std::size_t block_size)
    : fd_(fd), block_size_(std::max<std::size_t>(block_size, 1)), start_(size) {}

// Reads `bytes` bytes at `offset` whole: 0, or the errno of the failure. A
// file cut short meanwhile reads as a failed read.
auto ReadBackwards::read_at(char* into, std::size_t bytes, std::uint64_t offset) const -> int {
  while (bytes != 0) {
    const ssize_t got = ::pread(fd_, into, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;
    into += got;
    bytes -= std::size_t(got);
    offset += std::uint64_t(got);
  }
  return 0;
}

auto ReadBackwards::next_into(std::unique_ptr<char[]>& buffer, std::size_t& capacity) -> Block {
  while (!failed_ && (start_ != 0 || !carry_.empty())) {
    // A block in all, carried bytes and read ones, while they are less.
    const std::size_t room =
        carry_.size() < block_size_ ? block_size_ - carry_.size() : block_size_;
    const auto read = static_cast<std::size_t>(std::min<std::uint64_t>(room, start_));
    const std::size_t total = read + carry_.size();
    if (capacity < total) {
      // Grown to the next power of two: a long line costs few copies.
      std::size_t grown = std::max<std::size_t>(capacity, block_size_);
      while (grown < total) grown *= 2;
      buffer = std::make_unique_for_overwrite<char[]>(grown);
      capacity = grown;
    }
    char* bytes = buffer.get();
    start_ -= read;
    if (const int error = read_at(bytes, read, start_)) {
      failed_ = true;
      return {{}, start_, error, false};
    }
    if (!carry_.empty()) std::memcpy(bytes + read, carry_.data(), carry_.size());
    if (start_ == 0) {
      carry_.clear();
      return {{bytes, total}, 0, 0, false};
    }
    // The bytes before the first LF end a line that begins further back.
    const auto* lf = static_cast<const char*>(std::memchr(bytes, '\n', read));
    if (lf == nullptr) {
      carry_.assign(bytes, total);
      if (carry_.size() > kMaxLine) {
        failed_ = true;
        return {{}, start_, 0, true};
      }
      continue;
    }
    const std::size_t head = std::size_t(lf - bytes) + 1;
    carry_.assign(bytes, head);
    if (head == total) continue;  // nothing after that LF yet
    return {{bytes + head, total - head}, start_ + head, 0, false};
  }
  return {{}, 0, 0, false};
}

}  // namespace talvorin
