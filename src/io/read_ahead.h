// Reading a file's blocks on the second core while the caller parses the
// blocks before them.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "io/helper_thread.h"

namespace talvorin {

// Reads an open file descriptor from its current position to its end, in
// blocks, on a helper thread that stays a few blocks ahead of the caller. The
// descriptor stays the caller's: it must stay open until this object is gone,
// which stops and joins the helper. Where no thread can be started, or the
// caller asks for none, every block is read on the caller's thread instead,
// with the same results.
//
// Only a regular file should be read ahead: on a pipe, a FIFO or a terminal
// the helper would sit in read(2) until the writer writes again, so a fault
// found in a block already handed over could not be reported (the helper
// cannot be stopped) until then.
class ReadAhead {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  explicit ReadAhead(int fd, std::size_t block_size = kBlockSize, bool ahead = true);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  auto operator=(const ReadAhead&) -> ReadAhead& = delete;

  // The next block, valid until the next call: its bytes, empty at the end of
  // the file; or the errno of a failed read, after which nothing follows.
  struct Block {
    std::string_view bytes;
    int error = 0;
  };
  auto next() -> Block;
  // The same block, in `buffer` (room for block_size() bytes): read straight
  // into it where no helper reads ahead, copied there from the helper's slot
  // otherwise. Its bytes are valid as long as the buffer.
  auto next_into(char* buffer) -> Block;
  [[nodiscard]] auto block_size() const -> std::size_t { return block_size_; }

 private:
  static constexpr std::size_t kSlots = 3;

  struct Slot {
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0;
    int error = 0;
  };

  void fill(Slot& slot);
  auto read_into(char* buffer) const -> Block;
  void run();

  int fd_;
  std::size_t block_size_;
  std::array<Slot, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t filled_ = 0;  // blocks read so far
  std::uint64_t taken_ = 0;  // blocks handed to the caller so far
  bool stop_ = false;
  HelperThread helper_;
};

}  // namespace talvorin
