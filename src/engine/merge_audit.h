// What a report needs to hear about every record of a merge: the records the
// format rules skip, and each accepted row as the merge keeps or drops it.
// The window does not listen; talvorin-merge's report does. With no audit
// attached the merge pays nothing for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/merge_row.h"
#include "merge/candle_layout.h"
#include "merge/candle_record.h"

namespace talvorin {

// Rows arrive as RowListener hears them, on the merging thread: each
// timestamp's kept row first (on_take), then every later row of that
// timestamp as it is dropped (on_drop). An input's records are told as it is
// parsed, which may be on a helper thread while rows are told, and on two
// threads at once for two inputs: the calls for one input never overlap each
// other, and all calls have ended when the merge returns.
//
// The merge may start again (an input turned out to be out of time order):
// then on_restart comes first, and the rows are all told again; an input read
// again from its start is announced by on_input_start first.
//
// What depends only on one input's own rows (each row's checks, the input's
// series) may be worked out where its rows are read rather than on the
// merging thread. An input that streams into the merge as read hands its rows
// to the merge in the order it reads them out (oldest first), so an audit that
// hears_rows_read is told of each such input (on_streams) and then hears its
// rows batch by batch as they are read (on_rows_read), in the order on_take
// and on_drop hear them later. Inputs in sorted runs, and every input of the
// reference merge, are heard through on_take and on_drop alone.
class MergeAudit : public RowListener {
 public:
  ~MergeAudit() override = default;
  // Input `input` is read from its start: forget its records heard so far.
  virtual void on_input_start(std::size_t /*input*/) {}
  // A record of input `input` that the format rules skipped, in file order.
  virtual void on_skipped(std::size_t /*input*/, const SkippedRecord& /*record*/) {}
  // Input `input` is read in `layout` (told once it is known, before its
  // first record).
  virtual void on_layout(std::size_t /*input*/, const CandleLayout& /*layout*/) {}
  // Input `input`, read on a clock, changed direction: its rows ran one way
  // (`newest_first` or oldest first) up to line `line`, then the other way
  // for many rows (InputClock::turn). Told once, before on_input_read.
  virtual void on_turn(std::size_t /*input*/, std::uint64_t /*line*/, bool /*newest_first*/) {}
  // Input `input` has been read to its end: its size in bytes and the number
  // of records it held (accepted and skipped).
  virtual void on_input_read(std::size_t /*input*/, std::uint64_t /*bytes*/,
                             std::uint64_t /*records*/) {}
  // Whether rows are wanted at all: a merge tells its rows (and keeps their
  // lines) only to an audit that listens to rows.
  [[nodiscard]] virtual auto wants_rows() const -> bool { return true; }
  // The merge starts again: forget every kept and dropped row heard so far,
  // and which inputs stream.
  virtual void on_restart() {}
  // Whether on_streams and on_rows_read are wanted (with wants_rows).
  [[nodiscard]] virtual auto hears_rows_read() const -> bool { return false; }
  // Input `input` streams into the merge: its rows are told by on_rows_read
  // as they are read, before on_take or on_drop hears any of them. Told on
  // the merging thread, before the input is opened.
  virtual void on_streams(std::size_t /*input*/) {}
  // The next rows of a streaming input, as read: in the order the merge
  // takes them, each one kept or dropped later. Told on the thread that
  // parses the input, as on_skipped is; the rows are valid only during the
  // call.
  virtual void on_rows_read(std::size_t /*input*/, std::span<const MergeRow> /*rows*/) {}
};

}  // namespace talvorin
