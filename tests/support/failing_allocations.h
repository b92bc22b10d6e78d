// Memory running out, on demand and on one thread only: operator new fails
// once a given number of allocations have succeeded. Include it in exactly
// one file of a test program: it replaces the global operator new and delete.
#pragma once

#include <cstdlib>
#include <new>

namespace talvorin::testing {

// Allocations of this thread that may still succeed; -1 for no limit.
inline thread_local long allocations_left = -1;

// While it lives, `count` more allocations of this thread succeed and every
// later one throws std::bad_alloc.
class FailingAllocations {
 public:
  explicit FailingAllocations(long count) { allocations_left = count; }
  FailingAllocations(const FailingAllocations&) = delete;
  auto operator=(const FailingAllocations&) -> FailingAllocations& = delete;
  ~FailingAllocations() { allocations_left = -1; }
};

}  // namespace talvorin::testing

// Kept out of line: g++ takes malloc and free seen through inlined operators
// for a mismatch with the new-expressions they serve (-Wmismatched-new-delete).
[[gnu::noinline]] auto operator new(std::size_t size) -> void* {
  long& left = talvorin::testing::allocations_left;
  if (left == 0) throw std::bad_alloc();
  if (left > 0) --left;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

[[gnu::noinline]] auto operator new[](std::size_t size) -> void* { return ::operator new(size); }
// std::stable_sort's buffer comes from the nothrow form.
[[gnu::noinline]] auto operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept
    -> void* {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
[[gnu::noinline]] auto operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
    -> void* {
  return ::operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t /*size*/) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t /*size*/) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, const std::nothrow_t& /*tag*/) noexcept {
  std::free(memory);
}
