// What a report needs to hear about every record of a merge: the records the
// format rules skip, and each accepted row as the merge keeps or drops it.
// The window does not listen; talvorin-merge's report does. With no audit
// attached the merge pays nothing for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/merge_row.h"
#include "merge/candle_layout.h"
#include "merge/candle_record.h"
#include "merge/candle_time.h"

namespace talvorin {

// An accepted row as the merge sees it. The text is valid only during the call.
struct AuditRow {
  std::size_t input = 0;  // queue position of its file
  std::uint64_t line = 0;  // 1-based line on which the record starts
  CandleTime time;
  std::string_view text;  // the row's output form, without the line end
};

// Rows arrive in output order, on the merging thread: each timestamp's kept
// row first, then every later row of that timestamp as it is dropped. An
// input's records are told as it is parsed, which may be on a helper thread
// while rows are told, and on two threads at once for two inputs: the calls
// for one input never overlap each other, and all calls have ended when the
// merge returns.
//
// The merge may start again (an input turned out to be out of time order):
// then on_restart comes first, and the rows are all told again; an input read
// again from its start is announced by on_input_start first.
class MergeAudit : public SpanListener {
 public:
  ~MergeAudit() override = default;
  // Input `input` is read from its start: forget its records heard so far.
  virtual void on_input_start(std::size_t /*input*/) {}
  // A record of input `input` that the format rules skipped, in file order.
  virtual void on_skipped(std::size_t /*input*/, const SkippedRecord& /*record*/) {}
  // Input `input` is read in `layout` (told once it is known, before its
  // first record).
  virtual void on_layout(std::size_t /*input*/, const CandleLayout& /*layout*/) {}
  // Input `input` has been read to its end: its size in bytes and the number
  // of records it held (accepted and skipped).
  virtual void on_input_read(std::size_t /*input*/, std::uint64_t /*bytes*/,
                             std::uint64_t /*records*/) {}
  // Whether on_kept and on_dropped are wanted at all: a merge tells every row
  // only to an audit that listens to rows.
  [[nodiscard]] virtual auto wants_rows() const -> bool { return true; }
  // Of an audit that listens to rows, whether on_kept is wanted as well: one
  // that only compares duplicates pays nothing for the rows written.
  [[nodiscard]] virtual auto wants_kept() const -> bool { return true; }
  // The row written for its timestamp.
  virtual void on_kept(const AuditRow& /*row*/) {}
  // A later row of the same timestamp, not written; `kept` is the row that was.
  virtual void on_dropped(const AuditRow& /*row*/, const AuditRow& /*kept*/) {}
  // Rows taken at once are told as they are taken, to on_kept and on_dropped
  // as written and passed over, with the merge's own rows (valid during the
  // call). An audit that hears no row written takes the dropped ones alone.
  [[nodiscard]] auto hears_taken() const -> bool final { return wants_kept(); }
  void on_take(const MergeRow& row) override {
    on_kept(AuditRow{row.input, row.line, time_of_key(row.key), row.text()});
  }
  void on_drop(const MergeRow& dropped, const MergeRow& kept) override {
    const CandleTime time = time_of_key(dropped.key);
    on_dropped(AuditRow{dropped.input, dropped.line, time, dropped.text()},
               AuditRow{kept.input, kept.line, time, kept.text()});
  }
  // The merge starts again: forget every kept and dropped row heard so far.
  virtual void on_restart() {}
};

}  // namespace talvorin
