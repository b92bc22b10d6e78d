// The k-way merge: rows from any number of sorted cursors, in key order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/merge_row.h"

namespace talvorin {

// Takes cursors in rank order; rows of equal keys come out in that order, and
// the rows of one cursor in its own order.
class RunMerger {
 public:
  explicit RunMerger(std::vector<RowCursor*> cursors) : cursors_(std::move(cursors)) {}

  // The next row, or null when every cursor is done. Valid until the next call.
  auto next() -> const MergeRow*;
  // Right after next(), for a merge that keeps the first row of each key:
  // the rows of the same cursor that follow the one it gave, while each has
  // a greater key than the one before and comes before every other cursor's
  // next row (RowCursor::take_span), except that the next row of the cursor
  // that comes second is dropped (passed over and counted) while its key is
  // that of the last row taken: two inputs that overlap row for row go as
  // one. The row next() gave is invalid afterwards.
  // The rows' bytes go to `pieces`; `rows`, if given, hears each row
  // dropped so, and each row taken if it asks.
  auto next_span(PieceSink& pieces, RowListener* rows = nullptr) -> RowSpan;

 private:
  struct Head {
    std::uint64_t key;
    std::uint32_t rank;
  };
  static auto before(const Head& a, const Head& b) -> bool {
    return a.key < b.key || (a.key == b.key && a.rank < b.rank);
  }
  void sift_down(std::size_t at);

  std::vector<RowCursor*> cursors_;
  std::vector<Head> heap_;
  bool started_ = false;
};

}  // namespace talvorin
