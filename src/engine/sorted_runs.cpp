// See sorted_runs.h.
#include "engine/sorted_runs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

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
// Helpers pay while the merging thread adds rows faster than they sort and
// store them: sorting and storing a chunk costs about three times adding it,
// so beyond three helpers they would mostly wait, while the budget would be
// cut into more and smaller runs for the merge to take. A helper pays only
// for chunks of this much.
constexpr std::size_t kMostHelpers = 3;
constexpr std::size_t kLeastHelperChunk = std::size_t{8} << 20;
// A chunk that costs less is sorted and stored here: waking a helper for it
// would cost more.
constexpr std::size_t kLeastHandedChunk = std::size_t{4} << 10;
// A helper writes a run through a buffer of this much, on its stack.
constexpr std::size_t kStoreBuffer = std::size_t{256} << 10;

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

SortedRuns::SortedRuns(std::size_t budget, SpillFile& spill, std::size_t width,
                       std::size_t buffer_size, std::size_t helpers)
    : budget_(budget),
      spill_(spill),
      width_(std::max<std::size_t>(width, 2)),
      buffer_size_(buffer_size),
      helpers_(helpers) {
  if (helpers_ != 0) {
    // Rows take up to seven eighths of the budget: the rest is for what the
    // rows' cost leaves out, which with helpers is more (the spare lists and
    // blocks of the runs stored meanwhile, the row lists grown in steps).
    rows_room_ = budget_ - budget_ / 8;
    chunk_limit_ = rows_room_ / (helpers_ + 1);
    crew_ = std::make_unique<HelperCrew>(helpers_);
  }
}

SortedRuns::~SortedRuns() = default;

auto SortedRuns::helpers_for(std::size_t threads, std::size_t budget) -> std::size_t {
  if (threads != 0) return threads - 1;
  const std::size_t by_budget = budget / kLeastHelperChunk;
  return std::min({usable_cores() - 1, kMostHelpers, by_budget == 0 ? 0 : by_budget - 1});
}

// A new chunk may take what the sealed runs in memory leave of the budget;
// when that is under half of it, they go to the spill file first.
auto SortedRuns::start_chunk() -> bool {
  if (crew_) return start_chunk_beside_helpers();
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
  // With helpers, a chunk is also full when its row list is: grown, it would
  // take twice the memory its rows count for.
  if (current_ && (row.input != current_input_ || current_->entries.size() == kMaxChunkRows ||
                   (!current_->entries.empty() &&
                    (current_->cost + row.bytes.size() + kRowCost > limit_ ||
                     (crew_ && current_->entries.size() == current_->entries.capacity()))))) {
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
  chunk.text += row.bytes.size();
  return true;
}

auto SortedRuns::end_input() -> bool { return !current_ || seal(); }

// Sorts the current chunk (stably, so rows of a timestamp keep file order)
// and keeps it in memory as a run: start_chunk() left room for it.
auto SortedRuns::seal() -> bool {
  Chunk& chunk = *current_;
  chunk.order.resize(chunk.entries.size());
  held_ += chunk.cost;
  runs_.push_back(Run{current_input_, std::move(current_)});
  if (!crew_) {
    sort_chunk(chunk);
    return true;
  }
  in_memory_.push_back(runs_.size() - 1);
  if (chunk.cost < kLeastHandedChunk) {
    sort_chunk(chunk);
    chunk.sorted = true;  // no helper knows of it yet
    return true;
  }
  // The helper owns the chunk's rows until it tells it is done with them.
  chunk.busy = true;
  const std::size_t input = current_input_;
  try {
    crew_->post([this, &chunk, input] { sort_on_helper(chunk, input); });
  } catch (const std::bad_alloc&) {
    sort_on_helper(chunk, input);  // here, then
  }
  return true;
}

void SortedRuns::sort_chunk(Chunk& chunk) {
  for (std::size_t i = 0; i < chunk.entries.size(); ++i)
    chunk.order[i] = chunk.entries[i].key << kPositionBits | i;
  std::sort(chunk.order.begin(), chunk.order.end());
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

// With helpers: the current chunk's room is cut from the budget with the
// runs held in memory, and waits for them to be stored where it does not fit
// beside them. Stores are asked for every run sealed so far once room for the
// chunk after this one would run short, so they go on while this one fills.
auto SortedRuns::start_chunk_beside_helpers() -> bool {
  if (!reap()) return false;
  if (held_ + 2 * chunk_limit_ > rows_room_ && !ask_stores()) return false;
  if (tail_can_merge()) {
    if (!ask_stores() || !finish() || !merge_last_runs()) return false;
  }
  while (held_ + chunk_limit_ > rows_room_) {
    crew_->wait([&] {
      return std::any_of(in_memory_.begin(), in_memory_.end(),
                         [&](std::size_t at) { return runs_[at].chunk->stored; });
    });
    if (!reap()) return false;
  }
  limit_ = chunk_limit_;
  current_ = std::make_unique<Chunk>();
  if (!spare_chunks_.empty()) {
    current_->entries = std::move(spare_chunks_.back()->entries);
    current_->order = std::move(spare_chunks_.back()->order);
    spare_chunks_.pop_back();
  }
  // Room for rows that cost 64 bytes, fewer than a candle row's: the chunk is
  // full when this list is (add).
  current_->entries.reserve(std::min<std::size_t>(limit_ / 64, kMaxChunkRows));
  return true;
}

// Asks for every run in memory to be stored: its part of the spill file is set
// apart here, and a helper writes it once the run is sorted.
auto SortedRuns::ask_stores() -> bool {
  for (const std::size_t at : in_memory_) {
    Run& run = runs_[at];
    Chunk& chunk = *run.chunk;
    if (crew_->under_lock([&] { return chunk.store_asked; })) continue;
    std::uint64_t store_at = 0;
    if (!spill_.reserve(chunk.entries.size() * sizeof(StoredRowHeader) + chunk.text, store_at))
      return false;
    const bool post = crew_->under_lock([&] {
      chunk.store_asked = true;
      chunk.store_at = store_at;
      if (!chunk.sorted || chunk.busy) return false;
      chunk.busy = true;
      return true;
    });
    const std::size_t input = run.input;
    if (!post) continue;
    if (chunk.cost < kLeastHandedChunk) {
      store_on_helper(chunk, input);
    } else {
      try {
        crew_->post([this, &chunk, input] { store_on_helper(chunk, input); });
      } catch (const std::bad_alloc&) {
        store_on_helper(chunk, input);  // here, then
      }
    }
  }
  return true;
}

void SortedRuns::sort_on_helper(Chunk& chunk, std::size_t input) {
  sort_chunk(chunk);
  bool store = false;
  crew_->tell([&] {
    chunk.sorted = true;
    store = chunk.store_asked;
    chunk.busy = store;
  });
  if (store) store_on_helper(chunk, input);
}

void SortedRuns::store_on_helper(Chunk& chunk, std::size_t input) {
  const int error = write_chunk(chunk, input);
  crew_->tell([&] {
    chunk.stored = true;
    chunk.store_error = error;
    chunk.busy = false;
  });
}

// The chunk's rows in sorted order at its part of the spill file, as
// SpillFile::append_row writes them; 0, or the errno of a failed write.
auto SortedRuns::write_chunk(const Chunk& chunk, std::size_t input) const -> int {
  std::array<char, kStoreBuffer> buffer;
  std::size_t held = 0;
  std::uint64_t at = chunk.store_at;
  const auto put = [&](std::string_view bytes) {
    const int error = spill_.write_at(at, bytes);
    at += bytes.size();
    return error;
  };
  for (const std::uint64_t word : chunk.order) {
    const Entry& e = chunk.entries[word & kPositionMask];
    const StoredRowHeader header{e.key, input, e.line, e.size};
    if (held + sizeof header + e.size > buffer.size()) {
      if (const int error = put({buffer.data(), held}); error != 0) return error;
      held = 0;
    }
    if (sizeof header + e.size > buffer.size()) {
      if (const int error = put({reinterpret_cast<const char*>(&header), sizeof header});
          error != 0)
        return error;
      if (const int error = put({e.bytes, e.size}); error != 0) return error;
      continue;
    }
    std::memcpy(buffer.data() + held, &header, sizeof header);
    std::memcpy(buffer.data() + held + sizeof header, e.bytes, e.size);
    held += sizeof header + e.size;
  }
  return put({buffer.data(), held});
}

// Takes back the memory of the runs stored by helpers.
auto SortedRuns::reap() -> bool {
  int failure = 0;
  crew_->under_lock([&] {
    std::erase_if(in_memory_, [&](std::size_t at) {
      Run& run = runs_[at];
      Chunk& chunk = *run.chunk;
      if (!chunk.stored) return false;
      if (chunk.store_error != 0 && failure == 0) failure = chunk.store_error;
      run.begin = chunk.store_at;
      run.end = chunk.store_at + chunk.entries.size() * sizeof(StoredRowHeader) + chunk.text;
      for (std::size_t i = 0; i < chunk.blocks.size(); ++i) {
        if (chunk.whole_blocks[i] && (spare_blocks_.size() + 1) * kTextBlock <= budget_)
          spare_blocks_.push_back(std::move(chunk.blocks[i]));
      }
      held_ -= chunk.cost;
      // Its row lists serve a next chunk: memory freed and taken again in
      // pieces of these sizes would stay with the process in fragments.
      if (spare_chunks_.empty()) {
        chunk.entries.clear();
        chunk.order.clear();
        spare_chunks_.push_back(std::move(run.chunk));
      }
      run.chunk.reset();
      return true;
    });
  });
  return failure == 0 || spill_.fail_write(failure);
}

// Whether the last `width_` runs are of one input and one level, to be
// merged into one (merge_last_runs) once stored.
auto SortedRuns::tail_can_merge() const -> bool {
  if (runs_.size() < width_) return false;
  const Run& last = runs_.back();
  return std::all_of(
      runs_.end() - static_cast<std::ptrdiff_t>(width_), runs_.end(),
      [&](const Run& run) { return run.input == last.input && run.level == last.level; });
}

auto SortedRuns::finish() -> bool {
  if (!crew_) return true;
  crew_->wait([&] {
    return std::none_of(in_memory_.begin(), in_memory_.end(),
                        [&](std::size_t at) { return runs_[at].chunk->busy; });
  });
  return reap();
}

void SortedRuns::drop(std::size_t input) {
  if (crew_) {
    finish();
    in_memory_.clear();
  }
  std::erase_if(runs_, [&](const Run& run) {
    if (run.input == input && run.chunk) held_ -= run.chunk->cost;
    return run.input == input;
  });
  stored_ = std::min(stored_, runs_.size());
  if (current_ && current_input_ == input) current_.reset();
  if (crew_) {
    for (std::size_t at = 0; at < runs_.size(); ++at) {
      if (runs_[at].chunk) in_memory_.push_back(at);
    }
  }
}

void SortedRuns::cursors(std::size_t input, std::vector<std::unique_ptr<RowCursor>>& out,
                         std::size_t buffer_size, bool* stop) {
  finish();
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
