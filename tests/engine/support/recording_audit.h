// An audit that records every call as text, for comparing the audit calls
// of the streaming merge and the reference merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/row_by_row_audit.h"
#include "merge/candle_layout.h"

namespace talvorin::testing {

inline auto describe(const AuditRow& row) -> std::string {
  return std::to_string(row.input) + ":" + std::to_string(row.line) + " " +
         std::to_string(row.time.key()) + " " + std::string(row.text);
}

// Every audit call as text: the rows in output order, each input's records
// in file order (inputs are read side by side), with where a skipped record
// is placed and where an input on a clock turns.
class RecordingAudit final : public RowByRowAudit {
 public:
  explicit RecordingAudit(std::size_t inputs) : per_input(inputs) {}
  void on_input_start(std::size_t input) override { per_input.at(input).clear(); }
  void on_restart() override { rows.clear(); }
  void on_layout(std::size_t input, const CandleLayout& layout) override {
    per_input.at(input).push_back("layout " + layout_name(layout));
  }
  void on_skipped(std::size_t input, const SkippedRecord& record) override {
    per_input.at(input).push_back("skipped line " + std::to_string(record.line) + " reason " +
                                  std::to_string(int(record.reason)) + " fields " +
                                  std::to_string(record.fields.size()) + " after " +
                                  std::to_string(record.after_key));
  }
  void on_turn(std::size_t input, std::uint64_t line, bool newest_first) override {
    per_input.at(input).push_back("turn after line " + std::to_string(line) +
                                  (newest_first ? " newest first" : " oldest first"));
  }
  void on_input_read(std::size_t input, std::uint64_t bytes, std::uint64_t records) override {
    per_input.at(input).push_back("read " + std::to_string(bytes) + " bytes " +
                                  std::to_string(records) + " records");
  }
  void on_kept(const AuditRow& row) override { rows.push_back("kept " + describe(row)); }
  void on_dropped(const AuditRow& row, const AuditRow& kept) override {
    rows.push_back("dropped " + describe(row) + " for " + describe(kept));
  }

  std::vector<std::string> rows;
  std::vector<std::vector<std::string>> per_input;
};

}  // namespace talvorin::testing
