// A row on its way through the merge, and the sorted streams of rows that the
// merge draws from: an input read as it goes, or a sorted run of rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "merge/candle_time.h"

namespace talvorin {

inline constexpr std::string_view kLineEnd = "\r\n";

// Data written on one core and read on another is kept this far apart: two
// threads writing and reading the same cache line at every row would take it
// from each other each time.
inline constexpr std::size_t kCacheLine = 64;

struct MergeRow {
  std::uint64_t key = 0;  // CandleTime::key
  std::size_t input = 0;  // queue position of its file
  std::uint64_t line = 0;  // 1-based line on which the record starts
  std::string_view bytes;  // the output form followed by CR LF

  [[nodiscard]] auto text() const -> std::string_view {
    return bytes.substr(0, bytes.size() - kLineEnd.size());
  }
};

// Rows taken at once: how many, and the last one (valid until its cursor
// moves on); with the rows of other cursors dropped meanwhile as repeats of
// theirs (RunMerger::next_span).
struct RowSpan {
  std::uint64_t rows = 0;
  MergeRow last;
  std::uint64_t dropped = 0;
};

// Takes the bytes of rows taken at once, in order, and gathers those that
// stand one after another into one piece; a piece goes on (emit) when the
// next bytes stand elsewhere, or at flush, which comes before the rows'
// cursors move on.
class PieceSink {
 public:
  virtual ~PieceSink() = default;
  void write(std::string_view bytes) {
    if (bytes.data() == held_.data() + held_.size()) {
      held_ = {held_.data(), held_.size() + bytes.size()};
      return;
    }
    flush();
    held_ = bytes;
  }
  void flush() {
    if (!held_.empty()) emit(held_);
    held_ = {};
  }

 protected:
  virtual void emit(std::string_view piece) = 0;

 private:
  std::string_view held_;
};

// Hears every row of a merge as the merge has it, in output order: each row
// written for its timestamp (on_take, where hears_taken, which a merge asks
// once and a cursor once per span), then each later row of that timestamp as
// it is dropped as a repeat of it. The rows are valid only during the call.
class RowListener {
 public:
  virtual ~RowListener() = default;
  // Whether on_take is wanted: one that only compares duplicates pays
  // nothing for the rows written.
  [[nodiscard]] virtual auto hears_taken() const -> bool { return true; }
  virtual void on_take(const MergeRow& /*row*/) {}
  virtual void on_drop(const MergeRow& /*dropped*/, const MergeRow& /*kept*/) {}
};

// Rows in key order (equal keys in the order the merge must keep them).
class RowCursor {
 public:
  virtual ~RowCursor() = default;
  // Moves to the next row; false when there is none (at the end, or when the
  // source failed: its owner knows which). The previous row's bytes are
  // invalid afterwards.
  virtual auto advance() -> bool = 0;
  // Takes the rows after the current one whose keys rise from its key and
  // stay below `bound`, as far as they are at hand, their bytes to `pieces`;
  // the last one taken becomes the current row; `rows`, if given, hears of
  // each as it asks. None by default.
  virtual auto take_span(std::uint64_t /*bound*/, PieceSink& /*pieces*/, RowListener* /*rows*/)
      -> RowSpan {
    return {};
  }
  // Where `runner`'s current row has a key above this one's: while this
  // cursor's next row has the runner's key, stays below `bound`, rises, and
  // the row after it is at hand and rises too (next_at_hand_rises), takes it
  // (its bytes to `pieces`) and passes over the runner's, which
  // repeats it (`rows`, if given, hears of both); the runner moves on only
  // within the rows it has at hand, and always has a current row after.
  // `span.dropped` counts the runner's rows passed over. None by default.
  virtual auto take_pairs(RowCursor& /*runner*/, std::uint64_t /*bound*/, PieceSink& /*pieces*/,
                          RowListener* /*rows*/) -> RowSpan {
    return {};
  }
  // Whether the row after the current one is at hand with a greater key:
  // only then may another cursor's rows of the current key be dropped as
  // repeats of it, for this cursor's own repeats come before them. False by
  // default.
  [[nodiscard]] virtual auto next_at_hand_rises() const -> bool { return false; }
  [[nodiscard]] auto row() const -> const MergeRow& { return row_; }

 protected:
  // On a cache line of its own: it changes with every row, and what produces
  // a cursor's rows may run on another core. The rest of the line is filled,
  // or a derived class would place its own members there.
  alignas(kCacheLine) MergeRow row_;
  std::array<char, kCacheLine - sizeof(MergeRow)> rest_of_row_line_{};
};

}  // namespace talvorin
