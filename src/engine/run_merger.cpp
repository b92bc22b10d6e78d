// See run_merger.h.
#include "engine/run_merger.h"

#include <algorithm>

namespace talvorin {

void RunMerger::sift_down(std::size_t at) {
  const std::size_t count = heap_.size();
  const Head moving = heap_[at];
  while (true) {
    std::size_t child = 2 * at + 1;
    if (child >= count) break;
    if (child + 1 < count && before(heap_[child + 1], heap_[child])) ++child;
    if (!before(heap_[child], moving)) break;
    heap_[at] = heap_[child];
    at = child;
  }
  heap_[at] = moving;
}

// The row handed out last stays valid until here: only now is its cursor
// moved on.
auto RunMerger::next() -> const MergeRow* {
  if (!started_) {
    started_ = true;
    for (std::size_t rank = 0; rank < cursors_.size(); ++rank) {
      if (cursors_[rank]->advance())
        heap_.push_back(Head{cursors_[rank]->row().key, std::uint32_t(rank)});
    }
    for (std::size_t at = heap_.size() / 2; at-- > 0;) sift_down(at);
  } else if (!heap_.empty()) {
    RowCursor& top = *cursors_[heap_.front().rank];
    if (top.advance()) {
      heap_.front().key = top.row().key;
    } else {
      heap_.front() = heap_.back();
      heap_.pop_back();
    }
    if (!heap_.empty()) sift_down(0);
  }
  if (heap_.empty()) return nullptr;
  return &cursors_[heap_.front().rank]->row();
}

auto RunMerger::next_span(PieceSink& pieces, RowListener* rows) -> RowSpan {
  if (heap_.empty()) return {};
  Head& top = heap_.front();
  RowCursor& lead = *cursors_[top.rank];
  // The runner-up is a child of the top; the least key of the rest is the
  // top's other child's or a child of the runner-up's.
  std::size_t second = 0;
  std::uint64_t rest = ~std::uint64_t{0};
  if (heap_.size() > 1) {
    second = heap_.size() > 2 && before(heap_[2], heap_[1]) ? 2 : 1;
    for (const std::size_t at : {3 - second, 2 * second + 1, 2 * second + 2}) {
      if (at < heap_.size() && heap_[at].key < rest) rest = heap_[at].key;
    }
  }
  RowSpan taken;
  while (true) {
    // Rows of the lead up to the runner-up's next one, which it passes on a
    // tie when it ranks first.
    std::uint64_t limit = rest;
    if (second != 0) {
      const Head& runner = heap_[second];
      limit = std::min(limit, runner.rank > top.rank ? runner.key + 1 : runner.key);
    }
    const RowSpan span = lead.take_span(limit, pieces, rows);
    if (span.rows != 0) {
      taken.rows += span.rows;
      taken.last = span.last;
      top.key = span.last.key;
    }
    if (second == 0 || heap_[second].key != top.key || !lead.next_at_hand_rises()) break;
    // The runner-up's next row repeats the lead's last one.
    ++taken.dropped;
    RowCursor& runner = *cursors_[heap_[second].rank];
    if (rows != nullptr) rows->on_drop(runner.row(), lead.row());
    if (!runner.advance()) {
      heap_[second] = heap_.back();
      heap_.pop_back();
      break;
    }
    heap_[second].key = runner.row().key;
    // While the two go on row for row, in one loop.
    const RowSpan pairs = lead.take_pairs(runner, rest, pieces, rows);
    if (pairs.rows != 0) {
      taken.rows += pairs.rows;
      taken.last = pairs.last;
      taken.dropped += pairs.dropped;
      top.key = pairs.last.key;
      heap_[second].key = runner.row().key;
    }
  }
  // The lead is still the least; the runner-up may have moved past others.
  if (second < heap_.size()) sift_down(second);
  return taken;
}

}  // namespace talvorin
