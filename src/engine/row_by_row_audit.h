// An audit that hears each row with its time as a date and minute, and its
// text without the line end: for audits that describe the rows they hear
// (the tests' and the fuzzer's recorders). It pays for a time worked out per
// row; a report that counts every row listens to the merge's rows as they
// are (MergeAudit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/merge_audit.h"
#include "engine/merge_row.h"
#include "merge/candle_time.h"

namespace talvorin {

// An accepted row with its time. The text is valid only during the call.
struct AuditRow {
  std::size_t input = 0;  // queue position of its file
  std::uint64_t line = 0;  // 1-based line on which the record starts
  CandleTime time;
  std::string_view text;  // the row's output form, without the line end
};

class RowByRowAudit : public MergeAudit {
 public:
  // The row written for its timestamp.
  virtual void on_kept(const AuditRow& /*row*/) {}
  // A later row of the same timestamp, not written; `kept` is the row that was.
  virtual void on_dropped(const AuditRow& /*row*/, const AuditRow& /*kept*/) {}

  void on_take(const MergeRow& row) final {
    on_kept(AuditRow{row.input, row.line, time_of_key(row.key), row.text()});
  }
  void on_drop(const MergeRow& dropped, const MergeRow& kept) final {
    const CandleTime time = time_of_key(dropped.key);
    on_dropped(AuditRow{dropped.input, dropped.line, time, dropped.text()},
               AuditRow{kept.input, kept.line, time, kept.text()});
  }
};

}  // namespace talvorin
