// Large blocks of memory for the row store, faulted in ahead of use on the
// second core.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace talvorin {

// Hands out blocks of one fixed size, aligned for huge pages, from
// std::aligned_alloc (free them with std::free). The first touch of fresh
// memory costs a page fault and the kernel's zeroing of the page, which is
// most of what storing hundreds of MB of rows costs; so once asked with
// prepare(), a helper thread allocates the next block and touches every page
// of it while the caller fills the current one. Without a thread, or when the
// helper could not get memory, take() allocates on the caller's thread.
class BlockSupply {
 public:
  explicit BlockSupply(std::size_t block_size) : block_size_(block_size) {}
  ~BlockSupply();
  BlockSupply(const BlockSupply&) = delete;
  auto operator=(const BlockSupply&) -> BlockSupply& = delete;

  // Starts getting the next block ready, if it is not ready or on its way.
  void prepare();

  // A block: the prepared one when there is one (waiting for it if it is on
  // its way), else a fresh one. Throws std::bad_alloc when memory runs out.
  auto take() -> char*;

  // A block of `size` bytes, allocated here and now. Throws std::bad_alloc.
  static auto allocate(std::size_t size) -> char*;

 private:
  void run();

  std::size_t block_size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;  // prepare() asked and the helper has not answered yet
  char* ready_ = nullptr;  // the prepared block, or null
  bool stop_ = false;
  std::thread helper_;  // started by the first prepare()
};

}  // namespace talvorin
