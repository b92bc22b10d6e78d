// Reading a regular file from its end to its start in blocks of whole lines,
// for an input whose lines run from newest to oldest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace talvorin {

// Reads an open regular file of `size` bytes backwards: each block is a run
// of whole lines, its bytes in file order, and each block comes from before
// the one returned last. A block starts at the file's start or just after an
// LF and ends just after an LF or at the file's end, so a CR LF is never cut,
// and the file's last line may lack its line end. The blocks together hold
// every byte once. The descriptor stays the caller's; reads use pread(2), so
// its offset is left alone.
class ReadBackwards {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  // A line longer than this is not looked for further (Block::too_long).
  static constexpr std::size_t kMaxLine = std::size_t{8} << 20;

  ReadBackwards(int fd, std::uint64_t size, std::size_t block_size = kBlockSize);

  // The next block: its bytes (empty at the start of the file) and the file
  // offset of its first byte; or the errno of a failed read, or too_long when
  // no LF came within kMaxLine bytes. Nothing follows a failure.
  struct Block {
    std::string_view bytes;
    std::uint64_t offset = 0;
    int error = 0;
    bool too_long = false;
  };
  // Reads into `buffer`, of `capacity` bytes, which grows when a block needs
  // more (a line longer than a read); its bytes are valid as long as it is.
  auto next_into(std::unique_ptr<char[]>& buffer, std::size_t& capacity) -> Block;
  [[nodiscard]] auto block_size() const -> std::size_t { return block_size_; }

 private:
  auto read_at(char* into, std::size_t bytes, std::uint64_t offset) const -> int;

  int fd_;
  std::size_t block_size_;
  std::uint64_t start_;  // the bytes before it are still to be read
  // The start of the bytes read last, up to and with its first LF: the end of
  // a line that begins before them, which goes with the next block.
  std::string carry_;
  bool failed_ = false;
};

}  // namespace talvorin
