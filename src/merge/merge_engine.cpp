// See merge_engine.h.
//
// Each accepted row is kept once, as its output form followed by CR LF, in a
// run-wide arena of large byte blocks; the rows are then handled through small
// fixed-size entries (timestamp key, where the bytes are, how many). Sorting
// moves entries, never row bytes, and writing copies each survivor's bytes
// straight to the output.
#include "merge/merge_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "merge/candle_reader.h"
#include "merge/candle_writer.h"
#include "merge/output_file.h"

namespace talvorin {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// One collected row: its timestamp key and its bytes in the arena.
struct RowEntry {
  std::uint64_t key;
  const char* text;
  std::size_t size;
};

// Stores byte strings in blocks that never move, so that entries may point
// into them while more rows arrive.
class RowArena {
 public:
  // Copies `text` and then `tail` into the arena; returns where they start.
  auto store(std::string_view text, std::string_view tail) -> const char* {
    const std::size_t size = text.size() + tail.size();
    char* place;
    if (size > kBlockSize / 4) {
      // A rare huge row gets a block of its own, so the current block's room is not wasted.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      place = blocks_.back().get();
    } else {
      if (size > room_) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
        next_ = blocks_.back().get();
        room_ = kBlockSize;
      }
      place = next_;
      next_ += size;
      room_ -= size;
    }
    std::memcpy(place, text.data(), text.size());
    std::memcpy(place + text.size(), tail.data(), tail.size());
    return place;
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{16} << 20;

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
};

// Collects every row the reader accepts, from all inputs in turn.
class RowCollector final : public CandleSink {
 public:
  // Memory running out is remembered rather than thrown through the reader;
  // later rows of the file are then passed over and the run fails after it.
  void on_row(const CandleRecordView& record) override {
    if (out_of_memory_) return;
    try {
      std::string_view text = record.normal_text;
      if (text.empty()) {
        scratch_.clear();
        append_candle_record(scratch_, record.fields);
        text = scratch_;
      }
      const char* stored = arena_.store(text, kLineEnd);
      rows_.push_back(RowEntry{record.datetime.key(), stored, text.size() + kLineEnd.size()});
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
    }
  }

  [[nodiscard]] auto out_of_memory() const -> bool { return out_of_memory_; }
  auto rows() -> std::vector<RowEntry>& { return rows_; }

 private:
  RowArena arena_;
  std::vector<RowEntry> rows_;
  std::string scratch_;  // the output form of a row the reader did not give one for
  bool out_of_memory_ = false;
};

// Sorts by timestamp; rows with equal timestamps stay in collection order.
void sort_rows(std::vector<RowEntry>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RowEntry& a, const RowEntry& b) { return a.key < b.key; });
}

// Keeps the first row of each timestamp. After the stable sort rows with equal
// timestamps are neighbours, the earliest collected first, so no set of seen
// timestamps is needed.
void keep_first_of_each_time(std::vector<RowEntry>& rows) {
  const auto same_time = [](const RowEntry& a, const RowEntry& b) { return a.key == b.key; };
  rows.erase(std::unique(rows.begin(), rows.end(), same_time), rows.end());
}

// Writes the rows' stored bytes, line ends included, to the output.
auto write_rows(const std::string& path, const std::vector<RowEntry>& rows)
    -> std::optional<MergeError> {
  OutputFile out;
  if (auto error = out.open(path)) return error;
  for (const RowEntry& row : rows) {
    if (auto error = out.write(std::string_view(row.text, row.size))) return error;
  }
  return out.commit();
}

auto out_of_memory(std::string_view file, std::string_view step) -> MergeError {
  return MergeError{std::string(file) + ": out of memory while " + std::string(step)};
}

// The merge up to and including the written output; every row it collected is
// gone when it returns.
auto merge(std::span<const std::string> inputs, const std::string& output,
           MergeObserver& observer, MergeSummary& summary) -> std::optional<MergeError> {
  // The file and the step that a message on memory running out names.
  std::string_view file = output;
  std::string_view step = "merging";
  try {
    observer.on_start();
    RowCollector collector;
    step = "reading";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      file = inputs[i];
      observer.on_file(i, inputs.size(), inputs[i]);
      if (auto error = read_candle_file(inputs[i], collector)) return error;
      if (collector.out_of_memory()) return out_of_memory(file, step);
    }

    file = output;
    step = "merging";
    std::vector<RowEntry>& rows = collector.rows();
    summary.loaded = rows.size();
    observer.on_loaded(summary.loaded);
    observer.on_phase(MergePhase::sorting);
    sort_rows(rows);
    observer.on_phase(MergePhase::deduplicating);
    keep_first_of_each_time(rows);
    summary.merged = rows.size();
    summary.dupes = summary.loaded - summary.merged;
    observer.on_counts(summary.dupes, summary.merged);
    observer.on_phase(MergePhase::writing);
    step = "writing";
    return write_rows(output, rows);
  } catch (const std::bad_alloc&) {
    return out_of_memory(file, step);
  }
}

}  // namespace

auto run_merge(std::span<const std::string> inputs, const std::string& output,
               MergeObserver& observer) -> std::optional<MergeError> {
  MergeSummary summary;
  std::optional<MergeError> error = merge(inputs, output, observer, summary);
  if (error) {
    observer.on_failed(*error);
  } else {
    observer.on_done(summary);
  }
  return error;
}

}  // namespace talvorin
