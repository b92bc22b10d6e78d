// The rows a merge keeps, stored once as bytes and handed back in key order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "merge/block_supply.h"

namespace talvorin {

// Stores byte strings (each row's output text) with a sort key, and gives them
// back ordered by key, rows with equal keys in the order they were added: a
// stable sort, done the cheap way for the usual input. Rows arrive as runs
// already in key order (candle files are sorted), so the store remembers where
// each run starts and merges the runs; only when there are too many runs does
// it fall back to sorting.
//
// Row bytes go to large blocks that never move, each preceded by its length;
// a row is then one 16-byte entry (key, where its bytes start), kept in chunks
// so that adding never copies the entries made before. Both come in blocks
// aligned for huge pages, and the next block of row bytes is faulted in on
// the second core (BlockSupply): page faults on fresh memory are what a large
// merge spends most of its system time on.
class RowStore {
 public:
  RowStore();
  ~RowStore();
  RowStore(const RowStore&) = delete;
  auto operator=(const RowStore&) -> RowStore& = delete;

  // Copies `text` and then `tail` in, as one row. Throws std::bad_alloc when
  // memory runs out.
  void add(std::uint64_t key, std::string_view text, std::string_view tail = {});

  [[nodiscard]] auto size() const -> std::size_t { return size_; }

  // Makes ready to hand the rows out in key order: sorts when the runs are
  // too many to merge. Throws std::bad_alloc when memory runs out.
  void order();

  // The next row in key order after order(); false when all were handed out.
  auto next(std::string_view& text) -> bool;

 private:
  struct Entry {
    std::uint64_t key;
    const char* bytes;  // the row's length, then its text
  };
  struct FreeDeleter {
    void operator()(void* block) const;
  };

  [[nodiscard]] auto entry(std::size_t index) const -> const Entry&;
  auto store(std::string_view text, std::string_view tail) -> const char*;
  [[nodiscard]] auto head_before(std::size_t a, std::size_t b) const -> bool;
  void sift_down(std::size_t at);
  static auto text_of(const char* bytes) -> std::string_view;

  // Row bytes.
  BlockSupply supply_;
  std::vector<std::unique_ptr<char, FreeDeleter>> blocks_;
  char* next_byte_ = nullptr;
  std::size_t room_ = 0;
  bool next_block_asked_ = false;

  // Entries, in the order added.
  std::vector<std::unique_ptr<Entry, FreeDeleter>> chunks_;
  std::size_t size_ = 0;
  std::vector<std::size_t> run_starts_;

  // Handing out: either merging the runs (a heap of runs, each with a cursor
  // and an end) or walking the sorted copy.
  std::vector<std::size_t> cursors_;
  std::vector<std::size_t> ends_;
  std::vector<std::size_t> heap_;  // run numbers, the run with the smallest head first
  std::vector<Entry> sorted_;
  std::size_t sorted_next_ = 0;
  bool sorting_ = false;
};

}  // namespace talvorin
