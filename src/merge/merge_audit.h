// What a report needs to hear about every record of a merge: the records the
// format rules skip, and each accepted row as the merge keeps or drops it.
// The window does not listen; talvorin-merge's report does. With no audit
// attached the merge pays nothing for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "merge/candle_reader.h"
#include "merge/candle_time.h"

namespace talvorin {

// An accepted row as the merge sees it. The text is valid only during the call.
struct AuditRow {
  std::size_t input = 0;  // queue position of its file
  std::uint64_t line = 0;  // 1-based line on which the record starts
  CandleTime time;
  std::string_view text;  // the row's output form, without the line end
};

// Called on the merging thread. Rows arrive in output order: each timestamp's
// kept row first, then every later row of that timestamp as it is dropped.
class MergeAudit {
 public:
  virtual ~MergeAudit() = default;
  // A record of input `input` that the format rules skipped, in file order.
  virtual void on_skipped(std::size_t /*input*/, const SkippedRecord& /*record*/) {}
  // Input `input` has been read to its end: its size in bytes and the number
  // of records it held (accepted and skipped).
  virtual void on_input_read(std::size_t /*input*/, std::uint64_t /*bytes*/,
                             std::uint64_t /*records*/) {}
  // The row written for its timestamp.
  virtual void on_kept(const AuditRow& /*row*/) {}
  // A later row of the same timestamp, not written; `kept` is the row that was.
  virtual void on_dropped(const AuditRow& /*row*/, const AuditRow& /*kept*/) {}
};

}  // namespace talvorin
