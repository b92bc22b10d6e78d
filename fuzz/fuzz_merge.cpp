// The streaming merge against the in-memory reference merge on arbitrary inputs,
// checking that both give:
// - the same failure message (so the same failing file), or
// - the same output bytes and the same counts (loaded, duplicates, written),
//   and, for inputs of an odd length, merged with an audit, the same rows
//   told to it as kept and dropped, in the same order, and the same skipped
//   records of each input, placed after the same row.
// A tiny memory budget makes the streaming merge cut unsorted inputs into
// many runs and spill them to its temporary file; tiny read blocks make rows,
// characters and line ends cross blocks; a tiny read memory makes it merge
// two inputs or runs at a time, in stages.
// Helper threads (1, 2 or 7 threads in all, or as many as pay) sort and store
// the runs while the input is read on.
//
// Layouts and clocks make rows be read in other layouts, ordered by instant
// and shown on the output's clock, with times the clock skips passed over and
// hours it repeats taken in file order.
//
// Input layout: merge_input.h (two header bytes: budget, read block, read
// memory, layouts, clocks, sort threads; then the inputs cut at each byte 0xFE).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/row_by_row_audit.h"
#include "fuzz_folder.h"
#include "merge_input.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

class Counts final : public talvorin::MergeObserver {
 public:
  void on_done(const talvorin::MergeSummary& s) override { summary = s; }
  talvorin::MergeSummary summary;
};

// The rows kept and dropped, as told, and each input's skipped records (with
// the key of the row they follow), where it turns, and its end.
class RowsTold final : public talvorin::RowByRowAudit {
 public:
  RowsTold() : records(talvorin::fuzzing::kMaxInputs) {}
  void on_input_start(std::size_t input) override { records.at(input).clear(); }
  void on_skipped(std::size_t input, const talvorin::SkippedRecord& record) override {
    records.at(input).push_back("skipped " + std::to_string(record.line) + " " +
                                std::to_string(int(record.reason)) + " " +
                                std::to_string(record.after_key));
  }
  void on_turn(std::size_t input, std::uint64_t line, bool newest_first) override {
    records.at(input).push_back("turn " + std::to_string(line) + " " +
                                std::to_string(int(newest_first)));
  }
  void on_input_read(std::size_t input, std::uint64_t bytes, std::uint64_t count) override {
    records.at(input).push_back("read " + std::to_string(bytes) + " " + std::to_string(count));
  }
  void on_restart() override { rows.clear(); }
  void on_kept(const talvorin::AuditRow& row) override { add("kept", row); }
  void on_dropped(const talvorin::AuditRow& row, const talvorin::AuditRow& kept) override {
    add("dropped", row);
    add("for", kept);
  }
  std::vector<std::string> rows;
  std::vector<std::vector<std::string>> records;

 private:
  void add(const char* what, const talvorin::AuditRow& row) {
    const talvorin::CandleTime& t = row.time;
    rows.push_back(std::string(what) + " " + std::to_string(row.input) + ":" +
                   std::to_string(row.line) + " " + std::to_string(t.key()) + " " +
                   std::string(row.text));
  }
};

auto read_all(const std::string& path) -> std::string {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string& folder = talvorin::fuzzing::fuzz_folder("fuzz-merge");
  talvorin::fuzzing::MergeInput input;
  talvorin::fuzzing::read_merge_input(
      data, size, 2, [&](std::size_t i) { return folder + "/in" + std::to_string(i) + ".csv"; },
      input);
  const std::vector<std::string>& inputs = input.paths;
  talvorin::MergeOptions options = input.options;
  const std::string reference_out = folder + "/reference.csv";
  const std::string stream_out = folder + "/stream.csv";
  std::filesystem::remove(reference_out);
  std::filesystem::remove(stream_out);

  Counts reference;
  Counts stream;
  RowsTold reference_rows;
  RowsTold stream_rows;
  const bool audited = size % 2 == 1;
  talvorin::MergeOptions stream_options = options;
  if (audited) {
    options.audit = &reference_rows;
    stream_options.audit = &stream_rows;
  }
  const auto reference_error =
      talvorin::run_reference_merge(inputs, reference_out, reference, options);
  const auto stream_error = talvorin::run_merge(inputs, stream_out, stream, stream_options);
  require(reference_error.has_value() == stream_error.has_value(), "both succeed or both fail");
  if (reference_error) {
    require(reference_error->message == stream_error->message, "the same failure message");
    require(!std::filesystem::exists(stream_out), "no output after a failure");
    return 0;
  }
  require(read_all(reference_out) == read_all(stream_out), "the same output bytes");
  require(reference.summary.loaded == stream.summary.loaded &&
              reference.summary.dupes == stream.summary.dupes &&
              reference.summary.merged == stream.summary.merged,
          "the same counts");
  require(reference_rows.rows == stream_rows.rows, "the same rows told to the audit");
  require(reference_rows.records == stream_rows.records, "the same records told to the audit");
  return 0;
}
