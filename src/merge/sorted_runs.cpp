// See sorted_runs.h.
#include "merge/sorted_runs.h"

#include <algorithm>
#include <cstring>

namespace talvorin {

namespace {

constexpr std::size_t kTextBlock = std::size_t{1} << 20;

// The rows of one run in memory, in order.
template <class Entry>
class ChunkCursor final : public RowCursor {
 public:
  ChunkCursor(const std::vector<Entry>& entries, std::size_t input) : entries_(entries), input_(input) {}
  auto advance() -> bool override {
    if (next_ == entries_.size()) return false;
    const Entry& e = entries_[next_++];
    row_ = MergeRow{e.key, input_, e.line, {e.bytes, e.size}};
    return true;
  }

 private:
  const std::vector<Entry>& entries_;
  std::size_t input_;
  std::size_t next_ = 0;
};

}  // namespace

// A new chunk may take what the sealed runs in memory leave of the budget;
// when that is under half of it, they go to the spill file first.
auto SortedRuns::start_chunk() -> bool {
  if (held_ > budget_ / 2) {
    for (Run& run : runs_) {
      if (run.chunk && !store(run)) return false;
    }
    held_ = 0;
  }
  limit_ = budget_ - held_;
  current_ = std::make_unique<Chunk>();
  // Room for the entries of rows of a typical size, so that few are copied as the chunk grows.
  current_->entries.reserve(std::min<std::size_t>(limit_ / 96, std::size_t{4} << 20));
  return true;
}

auto SortedRuns::add(const MergeRow& row) -> bool {
  if (current_ && (row.input != current_input_ ||
                   (current_->cost + row.bytes.size() + sizeof(Entry) > limit_ && !current_->entries.empty()))) {
    if (!seal()) return false;
  }
  if (!current_ && !start_chunk()) return false;
  current_input_ = row.input;
  Chunk& chunk = *current_;
  if (row.bytes.size() > chunk.room) {
    const std::size_t size = std::max(row.bytes.size(), std::min(kTextBlock, std::max<std::size_t>(limit_, 4096)));
    chunk.blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    chunk.free = chunk.blocks.back().get();
    chunk.room = size;
  }
  std::memcpy(chunk.free, row.bytes.data(), row.bytes.size());
  chunk.entries.push_back(Entry{row.key, row.line, chunk.free, row.bytes.size()});
  chunk.free += row.bytes.size();
  chunk.room -= row.bytes.size();
  chunk.cost += row.bytes.size() + sizeof(Entry);
  return true;
}

auto SortedRuns::end_input() -> bool { return !current_ || seal(); }

// Sorts the current chunk (stably, so rows of a timestamp keep file order)
// and keeps it in memory as a run: start_chunk() left room for it.
auto SortedRuns::seal() -> bool {
  std::stable_sort(current_->entries.begin(), current_->entries.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  held_ += current_->cost;
  runs_.push_back(Run{current_input_, std::move(current_)});
  return true;
}

auto SortedRuns::store(Run& run) -> bool {
  run.begin = spill_.end();
  for (const Entry& e : run.chunk->entries) {
    if (!spill_.append_row(MergeRow{e.key, run.input, e.line, {e.bytes, e.size}})) return false;
  }
  run.end = spill_.end();
  run.chunk.reset();
  return true;
}

void SortedRuns::drop(std::size_t input) {
  std::erase_if(runs_, [&](const Run& run) {
    if (run.input == input && run.chunk) held_ -= run.chunk->cost;
    return run.input == input;
  });
  if (current_ && current_input_ == input) current_.reset();
}

void SortedRuns::cursors(std::size_t input, std::vector<std::unique_ptr<RowCursor>>& out,
                         std::size_t buffer_size, bool* stop) {
  for (const Run& run : runs_) {
    if (run.input != input) continue;
    if (run.chunk) {
      out.push_back(std::make_unique<ChunkCursor<Entry>>(run.chunk->entries, input));
    } else {
      out.push_back(std::make_unique<StoredRunCursor>(spill_, run.begin, run.end, buffer_size, stop));
    }
  }
}

}  // namespace talvorin
