// See reference_merge.h.
#include "engine/reference_merge.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "io/input_file.h"
#include "io/output_file.h"
#include "merge/candle_layout.h"
#include "merge/candle_reader.h"
#include "merge/candle_writer.h"

namespace talvorin {

namespace {

struct HeldRow {
  std::size_t input = 0;
  std::uint64_t line = 0;
  CandleTime time;
  std::string text;  // output form, no line end

  // The row as the merge tells it, its bytes in `bytes`.
  auto merge_row(std::string& bytes) const -> MergeRow {
    bytes.assign(text).append(kLineEnd);
    return {time.key(), input, line, bytes};
  }
};

// Holds every accepted row of every input, in reading order, and passes the
// skipped records on to the audit.
class HeldRows final : public CandleSink {
 public:
  explicit HeldRows(MergeAudit* audit) : audit_(audit) {}

  void start_input(std::size_t input) {
    input_ = input;
    records_ = 0;
  }
  [[nodiscard]] auto records() const -> std::uint64_t { return records_; }

  void on_row(const CandleRecordView& record) override {
    ++records_;
    HeldRow row{input_, record.line, record.datetime, {}};
    if (record.normal_text.empty()) {
      append_candle_record(row.text, record.fields);
    } else {
      row.text = record.normal_text;
    }
    rows.push_back(std::move(row));
  }

  void on_skipped(const SkippedRecord& record) override {
    ++records_;
    if (audit_ != nullptr) audit_->on_skipped(input_, record);
  }

  void on_layout(const CandleLayout& layout) override {
    if (audit_ != nullptr) audit_->on_layout(input_, layout);
  }

  std::vector<HeldRow> rows;

 private:
  MergeAudit* audit_;
  std::size_t input_ = 0;
  std::uint64_t records_ = 0;
};

auto merge(std::span<const std::string> inputs, const std::string& output, MergeObserver& observer,
           const MergeOptions& options, MergeSummary& summary) -> std::optional<MergeError> {
  observer.on_start();
  HeldRows held(options.audit);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    observer.on_file(i, inputs.size(), inputs[i]);
    held.start_input(i);
    if (options.audit != nullptr) options.audit->on_input_start(i);
    std::uint64_t bytes_read = 0;
    try {
      InputFile file;
      if (auto error = file.open(inputs[i], options.dash_is_stdin)) return error;
      const InputLayout layout = i < options.layouts.size() ? options.layouts[i] : InputLayout{};
      if (auto error = read_candle_file(inputs[i], file, held, bytes_read, layout)) return error;
    } catch (const std::bad_alloc&) {
      return MergeError::out_of_memory(inputs[i], "reading");
    }
    if (options.audit != nullptr) options.audit->on_input_read(i, bytes_read, held.records());
  }
  std::vector<HeldRow>& rows = held.rows;
  summary.loaded = rows.size();
  observer.on_loaded(summary.loaded);
  observer.on_phase(MergePhase::sorting);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const HeldRow& a, const HeldRow& b) { return a.time.key() < b.time.key(); });
  observer.on_phase(MergePhase::deduplicating);
  std::vector<const HeldRow*> kept;
  std::string row_bytes;
  std::string kept_bytes;
  for (const HeldRow& row : rows) {
    if (!kept.empty() && kept.back()->time == row.time) {
      if (options.audit != nullptr)
        options.audit->on_drop(row.merge_row(row_bytes), kept.back()->merge_row(kept_bytes));
      continue;
    }
    kept.push_back(&row);
    if (options.audit != nullptr) options.audit->on_take(row.merge_row(row_bytes));
  }
  summary.merged = kept.size();
  summary.dupes = summary.loaded - summary.merged;
  observer.on_counts(summary.dupes, summary.merged);
  observer.on_phase(MergePhase::writing);
  OutputFile out;
  if (auto error = out.open(output)) return error;
  for (const HeldRow* row : kept) {
    if (auto error = out.write(row->text)) return error;
    if (auto error = out.write("\r\n")) return error;
  }
  return out.commit();
}

}  // namespace

auto run_reference_merge(std::span<const std::string> inputs, const std::string& output,
                         MergeObserver& observer, const MergeOptions& options)
    -> std::optional<MergeError> {
  MergeSummary summary;
  std::optional<MergeError> error;
  try {
    error = merge(inputs, output, observer, options, summary);
  } catch (const std::bad_alloc&) {
    error = MergeError::out_of_memory(output, "merging");
  }
  if (error) {
    observer.on_failed(*error);
  } else {
    observer.on_done(summary);
  }
  return error;
}

}  // namespace talvorin
