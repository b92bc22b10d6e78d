// See write_behind.h.
#include "io/write_behind.h"

namespace talvorin {

WriteBehind::WriteBehind(OutputFile& out) : out_(out) {
  for (auto& block : blocks_) block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  current_ = blocks_[0].get();
  // Without a thread, hand_over() writes on the caller's.
  helper_.start([this] { run(); });
}

WriteBehind::~WriteBehind() { helper_.stop(mutex_, stop_, changed_); }

// The block being filled goes to the helper; the next free one is filled.
void WriteBehind::hand_over() {
  if (used_ == 0) return;
  if (!helper_.running()) {
    if (!error_) error_ = out_.write({current_, used_});
    used_ = 0;
    return;
  }
  std::unique_lock lock(mutex_);
  sizes_[handed_ % kBlocks] = used_;
  ++handed_;
  // The caller keeps one block; the others may all be on their way.
  changed_.wait(lock, [this] { return handed_ - written_ < kBlocks; });
  current_ = blocks_[handed_ % kBlocks].get();
  used_ = 0;
  lock.unlock();
  changed_.notify_all();
}

void WriteBehind::wait_until_idle() {
  if (!helper_.running()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return written_ == handed_; });
}

// Bytes that do not fit in the rest of the block fill it, and it goes; so on
// until the rest fits (many rows written as one piece fill whole blocks).
void WriteBehind::write_slow(std::string_view bytes) {
  while (bytes.size() > kBlockSize - used_) {
    const std::size_t room = kBlockSize - used_;
    std::memcpy(current_ + used_, bytes.data(), room);
    used_ = kBlockSize;
    bytes.remove_prefix(room);
    hand_over();
  }
  std::memcpy(current_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

auto WriteBehind::finish() -> std::optional<MergeError> {
  hand_over();
  wait_until_idle();
  const std::lock_guard lock(mutex_);
  return error_;
}

// The helper: writes each block handed over, in order. After a failure the
// output is written no more; the blocks are still taken so the caller goes on.
void WriteBehind::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stop_ || written_ < handed_; });
    if (written_ == handed_) return;  // stopped with nothing left
    const std::size_t slot = written_ % kBlocks;
    const bool failed = error_.has_value();
    lock.unlock();
    std::optional<MergeError> error;
    if (!failed) error = out_.write({blocks_[slot].get(), sizes_[slot]});
    lock.lock();
    if (error && !error_) error_ = std::move(error);
    ++written_;
    changed_.notify_all();
  }
}

}  // namespace talvorin
