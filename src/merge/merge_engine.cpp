// See merge_engine.h.
//
// A row is dropped the moment it is read when its timestamp has been taken
// already: the first row of a timestamp in collection order is the one the
// stable sort and the keep-the-first pass would keep, so the output is the
// same, while memory and ordering work shrink to the distinct rows. Each kept
// row is stored once, as its output form followed by CR LF; files come sorted,
// so the store hands the rows back in time order by merging the files' runs,
// and writing copies each row's bytes straight to the output.
#include "merge/merge_engine.h"

#include <new>
#include <string>

#include "merge/candle_reader.h"
#include "merge/candle_writer.h"
#include "merge/output_file.h"
#include "merge/plain_merge.h"
#include "merge/row_store.h"
#include "merge/seen_times.h"

namespace talvorin {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Takes every row the reader accepts, from all inputs in turn, and keeps the
// first of each timestamp.
class RowCollector final : public CandleSink {
 public:
  // Memory running out is remembered rather than thrown through the reader;
  // later rows of the file are then passed over and the run fails after it.
  void on_row(const CandleRecordView& record) override {
    if (out_of_memory_) return;
    ++loaded_;
    try {
      if (!seen_.insert(record.datetime.key())) return;
      std::string_view text = record.normal_text;
      if (text.empty()) {
        scratch_.clear();
        append_candle_record(scratch_, record.fields);
        text = scratch_;
      }
      rows_.add(record.datetime.key(), text, kLineEnd);
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
    }
  }

  [[nodiscard]] auto out_of_memory() const -> bool { return out_of_memory_; }
  [[nodiscard]] auto loaded() const -> std::uint64_t { return loaded_; }
  auto rows() -> RowStore& { return rows_; }

 private:
  SeenTimes seen_;
  RowStore rows_;
  std::uint64_t loaded_ = 0;
  std::string scratch_;  // the output form of a row the reader did not give one for
  bool out_of_memory_ = false;
};

// Writes the rows' stored bytes, line ends included, to the output in time order.
auto write_rows(const std::string& path, RowStore& rows) -> std::optional<MergeError> {
  OutputFile out;
  if (auto error = out.open(path)) return error;
  std::string_view text;
  while (rows.next(text)) {
    if (auto error = out.write(text)) return error;
  }
  return out.commit();
}

auto out_of_memory(std::string_view file, std::string_view step) -> MergeError {
  return MergeError{std::string(file) + ": out of memory while " + std::string(step)};
}

// The merge up to and including the written output; every row it collected is
// gone when it returns.
auto merge(std::span<const std::string> inputs, const std::string& output,
           MergeObserver& observer, MergeSummary& summary) -> std::optional<MergeError> {
  // The file and the step that a message on memory running out names.
  std::string_view file = output;
  std::string_view step = "merging";
  try {
    observer.on_start();
    RowCollector collector;
    step = "reading";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      file = inputs[i];
      observer.on_file(i, inputs.size(), inputs[i]);
      if (auto error = read_candle_file(inputs[i], collector)) return error;
      if (collector.out_of_memory()) return out_of_memory(file, step);
    }

    file = output;
    step = "merging";
    RowStore& rows = collector.rows();
    summary.loaded = collector.loaded();
    observer.on_loaded(summary.loaded);
    observer.on_phase(MergePhase::sorting);
    rows.order();
    // The rows of a timestamp after its first were dropped as they were read.
    observer.on_phase(MergePhase::deduplicating);
    summary.merged = rows.size();
    summary.dupes = summary.loaded - summary.merged;
    observer.on_counts(summary.dupes, summary.merged);
    observer.on_phase(MergePhase::writing);
    step = "writing";
    return write_rows(output, rows);
  } catch (const std::bad_alloc&) {
    return out_of_memory(file, step);
  }
}

}  // namespace

auto run_merge(std::span<const std::string> inputs, const std::string& output,
               MergeObserver& observer) -> std::optional<MergeError> {
  return run_merge(inputs, output, observer, MergeOptions{});
}

auto run_merge(std::span<const std::string> inputs, const std::string& output,
               MergeObserver& observer, const MergeOptions& options)
    -> std::optional<MergeError> {
  // Until the streaming engine tells the audit, an audited merge runs the plain way.
  if (options.audit != nullptr) return run_plain_merge(inputs, output, observer, options);
  MergeSummary summary;
  std::optional<MergeError> error = merge(inputs, output, observer, summary);
  if (error) {
    observer.on_failed(*error);
  } else {
    observer.on_done(summary);
  }
  return error;
}

}  // namespace talvorin
