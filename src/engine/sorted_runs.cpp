// See sorted_runs.h.
#include "engine/sorted_runs.h"

#include <algorithm>
#include <cstring>

#include "engine/run_merger.h"

namespace talvorin {

namespace {

constexpr std::size_t kTextBlock = std::size_t{1} << 20;
// A chunk is sorted as one 64-bit word per row: the key (33 bits; see
// CandleTime::key) above the row's position in the chunk (31 bits). Equal
// keys then sort by position, so a plain sort of words is a stable sort of
// the rows, at a fraction of the cost of moving whole entries.
constexpr int kPositionBits = 31;
constexpr std::uint64_t kPositionMask = (std::uint64_t{1} << kPositionBits) - 1;
constexpr std::size_t kMaxChunkRows = std::size_t{1} << kPositionBits;

// The rows of one run in memory, in sorted order.
template <class Entry>
class ChunkCursor final : public RowCursor {
 public:
  ChunkCursor(const std::vector<Entry>& entries, const std::vector<std::uint64_t>& order,
              std::size_t input)
      : entries_(entries), order_(order), input_(input) {}
  auto advance() -> bool override {
    if (next_ == order_.size()) return false;
    const Entry& e = entries_[order_[next_++] & kPositionMask];
    row_ = MergeRow{e.key, input_, e.line, {e.bytes, e.size}};
    return true;
  }

 private:
  const std::vector<Entry>& entries_;
  const std::vector<std::uint64_t>& order_;
  std::size_t input_;
  std::size_t next_ = 0;
};

}  // namespace

// A new chunk may take what the sealed runs in memory leave of the budget;
// when that is under half of it, they go to the spill file first.
auto SortedRuns::start_chunk() -> bool {
  if (held_ > budget_ / 2) {
    for (; stored_ < runs_.size(); ++stored_) {
      if (runs_[stored_].chunk && !store(runs_[stored_])) return false;
    }
    held_ = 0;
    if (!merge_last_runs()) return false;
  }
  limit_ = budget_ - held_;
  current_ = std::make_unique<Chunk>();
  // Room for the entries of rows of a typical size, so that few are copied as the chunk grows.
  current_->entries.reserve(std::min<std::size_t>(limit_ / 96, std::size_t{4} << 20));
  return true;
}

auto SortedRuns::add(const MergeRow& row) -> bool {
  if (current_ &&
      (row.input != current_input_ || current_->entries.size() == kMaxChunkRows ||
       (current_->cost + row.bytes.size() + kRowCost > limit_ && !current_->entries.empty()))) {
    if (!seal()) return false;
  }
  if (!current_ && !start_chunk()) return false;
  current_input_ = row.input;
  Chunk& chunk = *current_;
  if (row.bytes.size() > chunk.room) {
    const std::size_t size =
        std::max(row.bytes.size(), std::min(kTextBlock, std::max<std::size_t>(limit_, 4096)));
    if (size == kTextBlock && !spare_blocks_.empty()) {
      chunk.blocks.push_back(std::move(spare_blocks_.back()));
      spare_blocks_.pop_back();
    } else {
      chunk.blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    }
    chunk.whole_blocks.push_back(size == kTextBlock);
    chunk.free = chunk.blocks.back().get();
    chunk.room = size;
  }
  std::memcpy(chunk.free, row.bytes.data(), row.bytes.size());
  chunk.entries.push_back(Entry{row.key, row.line, chunk.free, row.bytes.size()});
  chunk.free += row.bytes.size();
  chunk.room -= row.bytes.size();
  chunk.cost += row.bytes.size() + kRowCost;
  return true;
}

auto SortedRuns::end_input() -> bool { return !current_ || seal(); }

// Sorts the current chunk (stably, so rows of a timestamp keep file order)
// and keeps it in memory as a run: start_chunk() left room for it.
auto SortedRuns::seal() -> bool {
  Chunk& chunk = *current_;
  chunk.order.resize(chunk.entries.size());
  for (std::size_t i = 0; i < chunk.entries.size(); ++i)
    chunk.order[i] = chunk.entries[i].key << kPositionBits | i;
  std::sort(chunk.order.begin(), chunk.order.end());
  held_ += chunk.cost;
  runs_.push_back(Run{current_input_, std::move(current_)});
  return true;
}

auto SortedRuns::store(Run& run) -> bool {
  Chunk& chunk = *run.chunk;
  run.begin = spill_.end();
  for (const std::uint64_t at : chunk.order) {
    const Entry& e = chunk.entries[at & kPositionMask];
    if (!spill_.append_row(MergeRow{e.key, run.input, e.line, {e.bytes, e.size}})) return false;
  }
  run.end = spill_.end();
  // Its whole blocks serve the next chunks: fresh memory costs a page fault per page.
  for (std::size_t i = 0; i < chunk.blocks.size(); ++i) {
    if (chunk.whole_blocks[i] && (spare_blocks_.size() + 1) * kTextBlock <= budget_) {
      spare_blocks_.push_back(std::move(chunk.blocks[i]));
    }
  }
  run.chunk.reset();
  return true;
}

// While the last `width_` runs are stored runs of one input and one level,
// they are merged into one run of the next level. Ties keep run order, so
// the rows of a timestamp stay in file order.
auto SortedRuns::merge_last_runs() -> bool {
  while (runs_.size() >= width_) {
    const std::size_t first = runs_.size() - width_;
    const Run& last = runs_.back();
    for (std::size_t i = first; i < runs_.size(); ++i) {
      const Run& run = runs_[i];
      if (run.chunk || run.input != last.input || run.level != last.level) return true;
    }
    bool failed = false;
    std::vector<std::unique_ptr<StoredRunCursor>> owned;
    std::vector<RowCursor*> cursors;
    for (std::size_t i = first; i < runs_.size(); ++i) {
      owned.push_back(std::make_unique<StoredRunCursor>(spill_, runs_[i].begin, runs_[i].end,
                                                        buffer_size_, &failed));
      cursors.push_back(owned.back().get());
    }
    RunMerger merger(std::move(cursors));
    Run merged{last.input, nullptr, spill_.end(), 0, last.level + 1};
    while (const MergeRow* row = merger.next()) {
      if (!spill_.append_row(*row)) return false;
    }
    if (failed) return false;
    merged.end = spill_.end();
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(first), runs_.end());
    runs_.push_back(std::move(merged));
    stored_ = runs_.size();
  }
  return true;
}

void SortedRuns::drop(std::size_t input) {
  std::erase_if(runs_, [&](const Run& run) {
    if (run.input == input && run.chunk) held_ -= run.chunk->cost;
    return run.input == input;
  });
  stored_ = std::min(stored_, runs_.size());
  if (current_ && current_input_ == input) current_.reset();
}

void SortedRuns::cursors(std::size_t input, std::vector<std::unique_ptr<RowCursor>>& out,
                         std::size_t buffer_size, bool* stop) {
  for (const Run& run : runs_) {
    if (run.input != input) continue;
    if (run.chunk) {
      out.push_back(
          std::make_unique<ChunkCursor<Entry>>(run.chunk->entries, run.chunk->order, input));
    } else {
      out.push_back(
          std::make_unique<StoredRunCursor>(spill_, run.begin, run.end, buffer_size, stop));
    }
  }
}

}  // namespace talvorin
