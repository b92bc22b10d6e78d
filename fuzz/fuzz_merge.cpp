// The streaming merge against the in-memory reference merge on arbitrary inputs,
// checking that both give:
// - the same failure message (so the same failing file), or
// - the same output bytes and the same counts (loaded, duplicates, written),
//   and, for inputs of an odd length, merged with an audit, the same rows
//   told to it as kept and dropped, in the same order.
// A tiny memory budget makes the streaming merge cut unsorted inputs into
// many runs and spill them to its temporary file; tiny read blocks make rows,
// characters and line ends cross blocks; a tiny read memory makes it merge
// two inputs or runs at a time, in stages.
//
// Input layout: one header byte, then the inputs' bytes, one input after
// another, cut at each byte 0xFE (never part of UTF-8, so the cut bytes are
// no loss; other ill-formed bytes still reach the reader).
//   header bits 0-2  the memory budget (kBudgets)
//   header bits 3-5  the read block (kReadBlocks; 0: the engine's own)
//   header bits 6-7  the read memory (kReadMemories)
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/row_by_row_audit.h"

namespace {

constexpr std::array<std::size_t, 8> kBudgets = {1, 32, 100, 256, 1000, 4096, 1 << 16, 256 << 20};
constexpr std::array<std::size_t, 8> kReadBlocks = {0, 1, 2, 3, 7, 16, 64, 4096};
constexpr std::array<std::size_t, 4> kReadMemories = {talvorin::MergeOptions::kDefaultReadMemory, 1,
                                                      64, 1000};
constexpr std::size_t kMaxInputs = 8;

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

// The rows kept and dropped, as told.
class RowsTold final : public talvorin::RowByRowAudit {
 public:
  void on_restart() override { rows.clear(); }
  void on_kept(const talvorin::AuditRow& row) override { add("kept", row); }
  void on_dropped(const talvorin::AuditRow& row, const talvorin::AuditRow& kept) override {
    add("dropped", row);
    add("for", kept);
  }
  std::vector<std::string> rows;

 private:
  void add(const char* what, const talvorin::AuditRow& row) {
    const talvorin::CandleTime& t = row.time;
    rows.push_back(std::string(what) + " " + std::to_string(row.input) + ":" +
                   std::to_string(row.line) + " " + std::to_string(t.key()) + " " +
                   std::string(row.text));
  }
};

auto folder() -> const std::string& {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-merge-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return path;
}

auto read_all(const std::string& path) -> std::string {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  talvorin::MergeOptions options;
  options.memory_budget = kBudgets[data[0] & 7];
  options.read_block = kReadBlocks[(data[0] >> 3) & 7];
  options.read_memory = kReadMemories[(data[0] >> 6) & 3];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> inputs;
  while (inputs.size() < kMaxInputs) {
    const std::size_t cut = rest.find('\xFE');
    const std::string path = folder() + "/in" + std::to_string(inputs.size()) + ".csv";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << rest.substr(0, cut);
    inputs.push_back(path);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  const std::string reference_out = folder() + "/reference.csv";
  const std::string stream_out = folder() + "/stream.csv";
  std::filesystem::remove(reference_out);
  std::filesystem::remove(stream_out);

  Counts reference;
  Counts stream;
  RowsTold fixed_form_rows;
  RowsTold stream_rows;
  const bool audited = size % 2 == 1;
  talvorin::MergeOptions stream_options = options;
  if (audited) {
    options.audit = &fixed_form_rows;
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
  require(fixed_form_rows.rows == stream_rows.rows, "the same rows told to the audit");
  return 0;
}
