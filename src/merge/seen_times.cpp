// See seen_times.h.
#include "merge/seen_times.h"

namespace talvorin {

namespace {

constexpr std::size_t kFirstCapacity = 1024;

// Spreads neighbouring groups over the table (Fibonacci hashing).
auto home_of(std::uint64_t tag, std::size_t capacity) -> std::size_t {
  return std::size_t((tag * 0x9E3779B97F4A7C15ULL) >> 32) & (capacity - 1);
}

}  // namespace

// Points last_bits_ at the mask of `group`, adding the group if it is new.
void SeenTimes::find(std::uint64_t group) {
  if ((used_ + 1) * 2 > capacity_) grow();
  const std::uint64_t tag = group + 1;
  std::size_t i = home_of(tag, capacity_);
  while (slots_[i].tag != tag && slots_[i].tag != 0) i = (i + 1) & (capacity_ - 1);
  if (slots_[i].tag == 0) {
    slots_[i] = Slot{tag, 0};
    ++used_;
  }
  last_group_ = group;
  last_bits_ = &slots_[i].bits;
}

// Doubles the table; the remembered group is looked up again afterwards.
void SeenTimes::grow() {
  const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
  auto slots = std::make_unique<Slot[]>(capacity);  // zeroed: every slot empty
  for (std::size_t k = 0; k < capacity_; ++k) {
    const Slot& slot = slots_[k];
    if (slot.tag == 0) continue;
    std::size_t i = home_of(slot.tag, capacity);
    while (slots[i].tag != 0) i = (i + 1) & (capacity - 1);
    slots[i] = slot;
  }
  slots_ = std::move(slots);
  capacity_ = capacity;
  last_group_ = ~std::uint64_t{0};
  last_bits_ = nullptr;
}

}  // namespace talvorin
