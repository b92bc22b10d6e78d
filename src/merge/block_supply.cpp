// See block_supply.h.
#include "merge/block_supply.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <system_error>

namespace talvorin {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

auto try_allocate(std::size_t size) -> char* {
  void* block = std::aligned_alloc(kHugePage, (size + kHugePage - 1) / kHugePage * kHugePage);
  if (block != nullptr) ::madvise(block, size, MADV_HUGEPAGE);  // a hint; fine without
  return static_cast<char*>(block);
}

// Faults every page in; one write per page, which is also cheap where huge
// pages were given.
void touch(char* block, std::size_t size) {
  for (std::size_t at = 0; at < size; at += kPage) static_cast<volatile char*>(block)[at] = 0;
}

}  // namespace

auto BlockSupply::allocate(std::size_t size) -> char* {
  char* block = try_allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

BlockSupply::~BlockSupply() {
  if (helper_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    helper_.join();
  }
  std::free(ready_);
}

void BlockSupply::prepare() {
  {
    const std::lock_guard lock(mutex_);
    if (wanted_ || ready_ != nullptr) return;
    wanted_ = true;
  }
  if (!helper_.joinable()) {
    try {
      helper_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      const std::lock_guard lock(mutex_);
      wanted_ = false;  // take() allocates instead
      return;
    }
  }
  changed_.notify_all();
}

auto BlockSupply::take() -> char* {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !wanted_; });
    if (ready_ != nullptr) {
      char* block = ready_;
      ready_ = nullptr;
      return block;
    }
  }
  return allocate(block_size_);
}

// The helper: on each request, allocates and touches one block. Memory it
// cannot get is left to take(), which then fails on the caller's thread.
void BlockSupply::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stop_ || wanted_; });
    if (stop_) return;
    lock.unlock();
    char* block = try_allocate(block_size_);
    if (block != nullptr) touch(block, block_size_);
    lock.lock();
    ready_ = block;
    wanted_ = false;
    changed_.notify_all();
  }
}

}  // namespace talvorin
