// See run_merger.h.
#include "merge/run_merger.h"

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

auto RunMerger::next_span() -> RowSpan {
  if (heap_.empty()) return {};
  // The runner-up is a child of the top.
  std::uint64_t bound = ~std::uint64_t{0};
  if (heap_.size() > 1) bound = heap_[1].key;
  if (heap_.size() > 2 && heap_[2].key < bound) bound = heap_[2].key;
  RowCursor& top = *cursors_[heap_.front().rank];
  const RowSpan span = top.take_span(bound);
  // Still the least: the top's new key is below the bound.
  if (span.rows != 0) heap_.front().key = top.row().key;
  return span;
}

}  // namespace talvorin
