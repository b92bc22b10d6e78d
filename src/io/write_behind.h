// Writing the output on the second core while the merge goes on.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "io/helper_thread.h"
#include "io/merge_error.h"
#include "io/output_file.h"
#include "io/write_size.h"

namespace talvorin {

// Gathers bytes into blocks and hands each full block to a helper thread that
// writes it to the output file, so the merging thread never waits for write(2)
// unless the helper falls two blocks behind. The file is the helper's while
// blocks are on their way; finish() waits for them. Where no thread can be
// started, blocks are written on the caller's thread.
class WriteBehind {
 public:
  // The output file hands a block to write(2) without another copy. Not
  // more than 256 KiB: on the machines measured (bench/history.md), write(2)
  // of 1 MiB at a time took twice the kernel time of 512 KiB, and 512 KiB
  // twice that of 256 KiB, for the same bytes (page-aligned writes then;
  // see write_size.h).
  static constexpr std::size_t kBlockSize = unaligned_write_size(std::size_t{256} << 10);

  explicit WriteBehind(OutputFile& out);
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  auto operator=(const WriteBehind&) -> WriteBehind& = delete;

  void write(std::string_view bytes) {
    if (bytes.size() <= kBlockSize - used_) {
      std::memcpy(current_ + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      write_slow(bytes);
    }
  }

  // Writes everything given so far; the first failure of any write.
  auto finish() -> std::optional<MergeError>;

 private:
  static constexpr std::size_t kBlocks = 3;

  void write_slow(std::string_view bytes);
  void hand_over();
  void wait_until_idle();
  void run();

  OutputFile& out_;
  std::array<std::unique_ptr<char[]>, kBlocks> blocks_;
  std::array<std::size_t, kBlocks> sizes_{};
  char* current_ = nullptr;
  std::size_t used_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t handed_ = 0;  // blocks handed to the helper
  std::uint64_t written_ = 0;  // blocks the helper has written
  bool stop_ = false;
  std::optional<MergeError> error_;
  HelperThread helper_;
};

}  // namespace talvorin
