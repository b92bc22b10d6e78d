// The rows of inputs that are not in time order, cut into chunks of at most a
// memory budget, each sorted stably by timestamp: a sorted run. Runs stay in
// memory while they fit in the budget and go to the spill file beyond it.
// However small the budget, an input's runs never grow too many to merge at
// once: whenever `width` stored runs of one input were made from as many
// runs each, they are merged into one, so an input of n runs keeps fewer
// than width x log(n) / log(width) of them.
//
// With helper threads, the chunks are sorted and stored on them while the
// rows of the next chunk are added: seven eighths of the budget are then cut
// into one chunk more than there are helpers, and a new chunk waits until the
// runs held in memory (those being sorted or stored included) leave room for
// it. The runs sealed so far go to the spill file as soon as that room would
// run short for the chunk after it, so that storing them overlaps the adding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/helper_crew.h"
#include "engine/merge_row.h"
#include "engine/spill_file.h"

namespace talvorin {

class SortedRuns {
 public:
  // Runs are merged `width` (at least 2) at a time, each read through a
  // buffer of `buffer_size` bytes; `helpers` threads sort and store the chunks
  // (0: the calling thread does).
  SortedRuns(std::size_t budget, SpillFile& spill, std::size_t width, std::size_t buffer_size,
             std::size_t helpers = 0);
  ~SortedRuns();
  SortedRuns(const SortedRuns&) = delete;
  auto operator=(const SortedRuns&) -> SortedRuns& = delete;

  // Adds a row of `row.input`, whose rows come in file order, one input after
  // another. False when the spill file failed; throws std::bad_alloc.
  auto add(const MergeRow& row) -> bool;
  // Ends the input whose rows came last.
  auto end_input() -> bool;
  // Forgets every run of `input`.
  void drop(std::size_t input);
  // Waits until no run is being sorted or stored; false when the spill file
  // failed meanwhile.
  auto finish() -> bool;

  // The helpers that pay for `threads` threads in all (MergeOptions::sort_threads;
  // 0: as the cores this process may use and the budget call for).
  static auto helpers_for(std::size_t threads, std::size_t budget) -> std::size_t;

  [[nodiscard]] auto count() const -> std::size_t { return runs_.size(); }
  [[nodiscard]] auto has_helpers() const -> bool { return helpers_ != 0; }

  // Appends cursors over the runs of `input`, in run order: rows of equal
  // timestamps then come in file order. Call finish() first.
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
    std::size_t text = 0;  // bytes of the rows
    // With helpers, under the crew's lock: a helper holds the chunk (it sorts
    // or stores it), it is sorted, it is to be stored at `store_at`, it is
    // stored (with `store_error`, 0 or an errno).
    bool busy = false;
    bool sorted = false;
    bool store_asked = false;
    bool stored = false;
    int store_error = 0;
    std::uint64_t store_at = 0;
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
  // With helpers:
  auto start_chunk_beside_helpers() -> bool;
  auto ask_stores() -> bool;
  auto reap() -> bool;
  [[nodiscard]] auto tail_can_merge() const -> bool;
  void sort_on_helper(Chunk& chunk, std::size_t input);
  void store_on_helper(Chunk& chunk, std::size_t input);
  static void sort_chunk(Chunk& chunk);
  [[nodiscard]] auto write_chunk(const Chunk& chunk, std::size_t input) const -> int;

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
  std::size_t helpers_;
  std::size_t rows_room_ = 0;  // with helpers: what the rows in memory may cost
  std::size_t chunk_limit_ = 0;  // with helpers: what a chunk may cost
  std::vector<std::size_t> in_memory_;  // with helpers: the runs_ with a chunk, in order
  std::vector<std::unique_ptr<Chunk>> spare_chunks_;  // with helpers: stored, their row lists kept
  // Last: it stops its helpers before what they work on is gone.
  std::unique_ptr<HelperCrew> crew_;
};

}  // namespace talvorin
