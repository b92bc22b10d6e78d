// The rows of inputs that are not in time order, cut into chunks of at most a
// memory budget, each sorted stably by timestamp: a sorted run. Runs stay in
// memory while they fit in the budget and go to the spill file beyond it.
// However small the budget, an input's runs never grow too many to merge at
// once: whenever `width` stored runs of one input were made from as many
// runs each, they are merged into one, so an input of n runs keeps fewer
// than width x log(n) / log(width) of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/merge_row.h"
#include "engine/spill_file.h"

namespace talvorin {

class SortedRuns {
 public:
  // Runs are merged `width` (at least 2) at a time, each read through a
  // buffer of `buffer_size` bytes.
  SortedRuns(std::size_t budget, SpillFile& spill, std::size_t width, std::size_t buffer_size)
      : budget_(budget),
        spill_(spill),
        width_(std::max<std::size_t>(width, 2)),
        buffer_size_(buffer_size) {}
  SortedRuns(const SortedRuns&) = delete;
  auto operator=(const SortedRuns&) -> SortedRuns& = delete;

  // Adds a row of `row.input`, whose rows come in file order, one input after
  // another. False when the spill file failed; throws std::bad_alloc.
  auto add(const MergeRow& row) -> bool;
  // Ends the input whose rows came last.
  auto end_input() -> bool;
  // Forgets every run of `input`.
  void drop(std::size_t input);

  [[nodiscard]] auto count() const -> std::size_t { return runs_.size(); }

  // Appends cursors over the runs of `input`, in run order: rows of equal
  // timestamps then come in file order.
  void cursors(std::size_t input, std::vector<std::unique_ptr<RowCursor>>& out,
               std::size_t buffer_size, bool* stop);

 private:
  struct Entry {
    std::uint64_t key;
    std::uint64_t line;
    const char* bytes;
    std::size_t size;
  };
  // A run's rows in memory: the bytes in blocks that never move.
  struct Chunk {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<bool> whole_blocks;  // which blocks are of the usual size
    char* free = nullptr;
    std::size_t room = 0;
    std::vector<Entry> entries;  // in file order
    std::vector<std::uint64_t> order;  // once sealed: key and position of each row, sorted
    std::size_t cost = 0;  // bytes counted against the budget
  };
  struct Run {
    std::size_t input;
    std::unique_ptr<Chunk> chunk;  // null once stored
    std::uint64_t begin = 0;  // in the spill file
    std::uint64_t end = 0;
    std::size_t level = 0;  // merged from width^level runs as first cut
  };

  // What a row costs beyond its bytes: its entry and its sort word.
  static constexpr std::size_t kRowCost = sizeof(Entry) + sizeof(std::uint64_t);

  auto seal() -> bool;
  auto store(Run& run) -> bool;
  auto start_chunk() -> bool;
  auto merge_last_runs() -> bool;

  std::size_t budget_;
  SpillFile& spill_;
  std::size_t width_;
  std::size_t buffer_size_;
  std::vector<Run> runs_;  // input by input, each input's runs in file order
  std::size_t stored_ = 0;  // runs_ before it are all stored
  std::vector<std::unique_ptr<char[]>> spare_blocks_;  // from runs stored, for reuse
  std::unique_ptr<Chunk> current_;
  std::size_t current_input_ = 0;
  std::size_t limit_ = 0;  // the most the current chunk may cost
  std::size_t held_ = 0;  // cost of the sealed runs in memory
};

}  // namespace talvorin
