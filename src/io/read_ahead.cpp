// See read_ahead.h.
#include "io/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvorin {

ReadAhead::ReadAhead(int fd, std::size_t block_size, bool ahead)
    : fd_(fd), block_size_(block_size) {
  if (!ahead) return;  // slot 0 is made when next() first needs it
  for (std::size_t i = 0; i < kSlots; ++i)
    slots_[i].buffer = std::make_unique_for_overwrite<char[]>(block_size_);
  // Without a thread, next() reads on the caller's.
  helper_.start([this] { run(); });
}

ReadAhead::~ReadAhead() { helper_.stop(mutex_, stop_, changed_); }

// One read(2) of up to a block; a short read is fine, the next one goes on.
auto ReadAhead::read_into(char* buffer) const -> Block {
  ssize_t got;
  do {
    got = ::read(fd_, buffer, block_size_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return {{}, errno};
  return {{buffer, std::size_t(got)}, 0};
}

void ReadAhead::fill(Slot& slot) {
  if (!slot.buffer) slot.buffer = std::make_unique_for_overwrite<char[]>(block_size_);
  const Block block = read_into(slot.buffer.get());
  slot.size = block.bytes.size();
  slot.error = block.error;
}

// The helper: fills the slot after the last one filled as soon as the caller
// has taken the block that was in it, until the end of the file or a failure.
void ReadAhead::run() {
  while (true) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || filled_ - taken_ < kSlots - 1; });
    if (stop_) return;
    Slot& slot = slots_[filled_ % kSlots];
    lock.unlock();
    fill(slot);
    lock.lock();
    ++filled_;
    const bool last = slot.size == 0;
    lock.unlock();
    changed_.notify_all();
    if (last) return;
  }
}

auto ReadAhead::next_into(char* buffer) -> Block {
  if (!helper_.running()) return read_into(buffer);
  const Block block = next();
  if (!block.bytes.empty()) std::memcpy(buffer, block.bytes.data(), block.bytes.size());
  return {{buffer, block.bytes.size()}, block.error};
}

// The caller holds one slot (the block last returned) while the helper fills
// the others; taking the next block gives that slot back.
auto ReadAhead::next() -> Block {
  if (!helper_.running()) {
    Slot& slot = slots_[0];
    fill(slot);
    return {{slot.buffer.get(), slot.size}, slot.error};
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return filled_ > taken_; });
  const Slot& slot = slots_[taken_ % kSlots];
  ++taken_;
  lock.unlock();
  changed_.notify_all();
  return {{slot.buffer.get(), slot.size}, slot.error};
}

}  // namespace talvorin
