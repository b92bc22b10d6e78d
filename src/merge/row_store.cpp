// See row_store.h.
#include "merge/row_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace talvorin {

namespace {

// Row bytes are stored in blocks of this size.
constexpr std::size_t kBlockSize = std::size_t{32} << 20;
// Entries per chunk: a block's worth, so that chunks come from the same supply.
constexpr std::size_t kChunkShift = 21;
constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;
// More runs than this are sorted instead of merged: the heap's cost per row
// grows with the number of runs, a sort's does not.
constexpr std::size_t kMaxMergedRuns = 64;
// Lengths from this one up are stored as this marker and then 8 bytes.
constexpr std::uint32_t kLongLength = 0xFFFFFFFF;

auto length_prefix_size(std::size_t length) -> std::size_t {
  return length < kLongLength ? sizeof(std::uint32_t)
                              : sizeof(std::uint32_t) + sizeof(std::uint64_t);
}

// Grows `owners` for one more element before the memory that element will
// own is taken: growing can throw, and must not with that memory in no one's hands.
template <class Owners>
void make_room_for_one(Owners& owners) {
  if (owners.size() == owners.capacity())
    owners.reserve(std::max<std::size_t>(4, 2 * owners.capacity()));
}

}  // namespace

void RowStore::FreeDeleter::operator()(void* block) const { std::free(block); }

RowStore::RowStore() : supply_(kBlockSize) {}
RowStore::~RowStore() = default;

auto RowStore::entry(std::size_t index) const -> const Entry& {
  return chunks_[index >> kChunkShift].get()[index & (kChunkSize - 1)];
}

auto RowStore::text_of(const char* bytes) -> std::string_view {
  std::uint32_t length = 0;
  std::memcpy(&length, bytes, sizeof length);
  bytes += sizeof length;
  if (length != kLongLength) return {bytes, length};
  std::uint64_t long_length = 0;
  std::memcpy(&long_length, bytes, sizeof long_length);
  return {bytes + sizeof long_length, std::size_t(long_length)};
}

// Copies the length, the text and the tail into the blocks; returns where they start.
auto RowStore::store(std::string_view text, std::string_view tail) -> const char* {
  const std::size_t length = text.size() + tail.size();
  const std::size_t prefix = length_prefix_size(length);
  const std::size_t size = prefix + length;
  char* place;
  if (size > kBlockSize / 4) {
    // A rare huge row gets a block of its own, so the current block's room is not wasted.
    make_room_for_one(blocks_);
    blocks_.emplace_back(BlockSupply::allocate(size));
    place = blocks_.back().get();
  } else {
    if (size > room_) {
      make_room_for_one(blocks_);
      blocks_.emplace_back(supply_.take());
      next_byte_ = blocks_.back().get();
      room_ = kBlockSize;
      next_block_asked_ = false;
    }
    place = next_byte_;
    next_byte_ += size;
    room_ -= size;
    // Half full: the next block gets ready on the second core meanwhile.
    if (room_ < kBlockSize / 2 && !next_block_asked_) {
      supply_.prepare();
      next_block_asked_ = true;
    }
  }
  if (prefix == sizeof(std::uint32_t)) {
    const auto short_length = static_cast<std::uint32_t>(length);
    std::memcpy(place, &short_length, sizeof short_length);
  } else {
    const std::uint64_t long_length = length;
    std::memcpy(place, &kLongLength, sizeof kLongLength);
    std::memcpy(place + sizeof kLongLength, &long_length, sizeof long_length);
  }
  if (!text.empty()) std::memcpy(place + prefix, text.data(), text.size());
  if (!tail.empty()) std::memcpy(place + prefix + text.size(), tail.data(), tail.size());
  return place;
}

void RowStore::add(std::uint64_t key, std::string_view text, std::string_view tail) {
  if ((size_ & (kChunkSize - 1)) == 0 && (size_ >> kChunkShift) == chunks_.size()) {
    make_room_for_one(chunks_);
    chunks_.emplace_back(reinterpret_cast<Entry*>(supply_.take()));
  } else if ((size_ & (kChunkSize - 1)) == kChunkSize / 2) {
    supply_.prepare();  // half full: the next chunk gets ready meanwhile
  }
  if (size_ == 0 || key < entry(size_ - 1).key) run_starts_.push_back(size_);
  const char* bytes = store(text, tail);
  chunks_[size_ >> kChunkShift].get()[size_ & (kChunkSize - 1)] = Entry{key, bytes};
  ++size_;
}

// True when run a's next row comes before run b's: a smaller key, or the same
// key in a run added earlier.
auto RowStore::head_before(std::size_t a, std::size_t b) const -> bool {
  const std::uint64_t key_a = entry(cursors_[a]).key;
  const std::uint64_t key_b = entry(cursors_[b]).key;
  return key_a < key_b || (key_a == key_b && a < b);
}

void RowStore::sift_down(std::size_t at) {
  const std::size_t count = heap_.size();
  while (true) {
    std::size_t best = at;
    const std::size_t left = 2 * at + 1;
    if (left < count && head_before(heap_[left], heap_[best])) best = left;
    if (left + 1 < count && head_before(heap_[left + 1], heap_[best])) best = left + 1;
    if (best == at) return;
    std::swap(heap_[at], heap_[best]);
    at = best;
  }
}

void RowStore::order() {
  sorting_ = run_starts_.size() > kMaxMergedRuns;
  if (sorting_) {
    sorted_.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) sorted_.push_back(entry(i));
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    chunks_.clear();
    sorted_next_ = 0;
    return;
  }
  const std::size_t runs = run_starts_.size();
  cursors_.assign(run_starts_.begin(), run_starts_.end());
  ends_.resize(runs);
  for (std::size_t r = 0; r < runs; ++r) ends_[r] = r + 1 < runs ? run_starts_[r + 1] : size_;
  heap_.resize(runs);
  for (std::size_t r = 0; r < runs; ++r) heap_[r] = r;
  for (std::size_t at = runs / 2; at-- > 0;) sift_down(at);
}

auto RowStore::next(std::string_view& text) -> bool {
  if (sorting_) {
    if (sorted_next_ == sorted_.size()) return false;
    text = text_of(sorted_[sorted_next_++].bytes);
    return true;
  }
  if (heap_.empty()) return false;
  const std::size_t run = heap_.front();
  text = text_of(entry(cursors_[run]).bytes);
  if (++cursors_[run] == ends_[run]) {
    heap_.front() = heap_.back();
    heap_.pop_back();
  }
  if (!heap_.empty()) sift_down(0);
  return true;
}

}  // namespace talvorin
