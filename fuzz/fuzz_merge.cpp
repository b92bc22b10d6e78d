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
// Output forms (byte 1 bits 6-7; bit 1 of the input's size picks among the
// newer time forms: month names, an H hour, other fractions, an own offset,
// epoch-us) make both merges write the output in another layout, with a
// header or not, with CR LF or LF; the output then, merged again read in its
// layout, gives the rows of the default output: the same times and the same
// fields after them (decimal commas in fields 3 to 7 read as points). An
// output of instants (an epoch, an own offset) on a clock other than UTC is
// read back from UTC onto that clock.
// Inputs written newest first are read from their end: bits 2 and 3 of the
// input's size turn the lines of the first input, or of every input, the
// other way round, so that a sorted input comes newest first.
//
// Shifts (--stamped-at close) move the inputs' rows back by up to a day,
// their keys and their written times; both merges note each input's first
// keys alike.
//
// Input layout: merge_input.h (two header bytes: budget, read block, read
// memory, layouts, clocks, output form; then the inputs cut at each byte
// 0xFE); bits 2-3 of the input's size reverse inputs, bits 4-5 pick the
// shifts (kShiftChoices), bits 6-7 the threads that sort runs.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/row_by_row_audit.h"
#include "fuzz_folder.h"
#include "merge/candle_record.h"
#include "merge/layout_writer.h"
#include "merge/record_splitter.h"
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

// The output forms of byte 1 bits 6-7, the plain one first; then, with bit
// 1 of the input's size, the newer time forms.
struct FormChoice {
  const char* layout;
  bool header;
  talvorin::LineEnd end;
};
constexpr std::array<FormChoice, 8> kFormChoices = {{
    {"YYYY.MM.DD,HH:MM", false, talvorin::LineEnd::crlf},
    {"YYYY-MM-DD HH:MM:SS", true, talvorin::LineEnd::lf},
    {"epoch-s;", true, talvorin::LineEnd::crlf},
    {"DD.MM.YYYY\\tHH:MM:SS.mmm\\t+decimal-comma", false, talvorin::LineEnd::lf},
    {"Mon DD, YYYY,H:MM:SS", true, talvorin::LineEnd::crlf},
    {"YYYY-MM-DDTHH:MM:SS.ffffff+HH:MM", false, talvorin::LineEnd::lf},
    {"DD Mon YYYY HH:MM:SS.f+HHMM;+decimal-comma", true, talvorin::LineEnd::lf},
    {"epoch-us\\t", false, talvorin::LineEnd::crlf},
}};

// Each row kept, as the key of the time it shows (on a clock, its time is
// the instant) and its fields after the time, decimal commas in fields 3 to 7
// as points where `points` says.
class RowFields final : public talvorin::RowByRowAudit {
 public:
  explicit RowFields(bool points) : points_(points) {}
  void on_restart() override { rows.clear(); }
  void on_kept(const talvorin::AuditRow& row) override {
    std::string_view text = row.text;
    if (splitter_.split(text) != talvorin::SplitStatus::record) splitter_.finish();
    add(splitter_.fields(), row.time);
  }
  // The records of a file in the default layout, whose own times are their keys.
  void add_file(std::string_view text) {
    talvorin::RecordSplitter splitter(talvorin::kMaxFieldChars);
    while (splitter.split(text) == talvorin::SplitStatus::record) add(splitter.fields(), {});
    if (splitter.finish() == talvorin::SplitStatus::record) add(splitter.fields(), {});
  }
  std::vector<std::string> rows;
  std::vector<int> years;

 private:
  void add(std::span<const std::string_view> fields, const talvorin::CandleTime& time) {
    std::optional<talvorin::CandleTime> shown;
    if (fields.size() >= 2) shown = talvorin::parse_candle_time(fields[0], fields[1]);
    std::string described = std::to_string(shown.value_or(time).key());
    for (std::size_t i = 2; i < fields.size(); ++i) {
      std::string field(fields[i]);
      if (points_ && i < 7) std::ranges::replace(field, ',', '.');
      described += '\0' + field;
    }
    rows.push_back(described);
    years.push_back(shown.value_or(time).year);
  }
  bool points_;
  talvorin::RecordSplitter splitter_{talvorin::kMaxFieldChars};
};

auto read_all(const std::string& path) -> std::string {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rows of a default-layout file in file order. Merged again without its
// clock, a time shown twice (the hour repeated when a clock goes back) would
// be one row.
auto rows_in_file(const std::string& path, bool points) -> RowFields {
  RowFields rows(points);
  rows.add_file(read_all(path));
  return rows;
}

auto rows_read(const std::string& path, const talvorin::CandleLayout& layout, bool points,
               const talvorin::MergeClocks* clocks = nullptr) -> RowFields {
  talvorin::MergeOptions options;
  options.layouts = {talvorin::InputLayout{false, layout}};
  options.clocks = clocks;
  RowFields rows(points);
  options.audit = &rows;
  Counts counts;
  const auto error = talvorin::run_merge({&path, 1}, path + ".again", counts, options);
  require(!error, "the output reads back");
  return rows;
}

// The file's lines in the other order, each with its line end (LF, or none
// for a last line without one, which is given one).
void reverse_lines(const std::string& path, const std::string& content) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t lf = content.find('\n', at);
    const std::size_t end = lf == std::string::npos ? content.size() : lf + 1;
    lines.push_back(content.substr(at, end - at));
    if (lf == std::string::npos) lines.back() += '\n';
    at = end;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) out << *line;
}

// Each input's shift in minutes, by input position, taken in turn.
constexpr std::int64_t kShiftChoices[4][3] = {
    {0, 0, 0}, {-60, 0, -1440}, {0, -1, 0}, {-1440, -1440, -5}};

// The output in its form (`written`, by a merge with `options`), merged
// again read in its layout, gives the rows of the default output. Instants
// shown on a clock other than UTC are read from UTC onto that clock, and the
// default output is then taken in file order, as it may show a time twice. An
// epoch before 1970 does not read back, nor does an instant whose offset
// takes it out of the years 1 to 9999: such rows are not compared (on a
// clock, the rows of the first and last years shown on it).
void check_read_back(const std::vector<std::string>& inputs, const std::string& written,
                     const talvorin::MergeOptions& options) {
  const talvorin::CandleLayout& layout = options.output_form.layout;
  const bool epoch = layout.clock != talvorin::CandleLayout::Clock::date_time;
  std::optional<talvorin::MergeClocks> back;
  if (layout.writes_instants() && options.clocks != nullptr &&
      options.clocks->output.name() != talvorin::TimeZone().name())
    back = talvorin::MergeClocks{{talvorin::TimeZone()}, options.clocks->output};
  talvorin::MergeOptions plain_options = options;
  plain_options.output_form = {};
  plain_options.audit = nullptr;
  const std::string plain = written + ".plain";
  Counts counts;
  require(!talvorin::run_merge(inputs, plain, counts, plain_options), "the plain merge succeeds");
  RowFields expected = back ? rows_in_file(plain, layout.decimal_comma)
                            : rows_read(plain, talvorin::CandleLayout{}, layout.decimal_comma);
  RowFields again = rows_read(written, layout, layout.decimal_comma, back ? &*back : nullptr);
  const auto inside = [&](int year) {
    if (back) return year > 1970 && year < 9999;
    return !epoch || year >= 1970;
  };
  const auto compared = [&](const RowFields& read, bool both) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
      if (!both || inside(read.years[i])) rows.push_back(read.rows[i]);
    }
    return rows;
  };
  require(compared(again, back.has_value()) == compared(expected, true),
          "the output read back in its layout gives the default output's rows");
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
  const unsigned reversed = size >> 2 & 3;  // 1: the first input; 2, 3: every input
  for (std::size_t i = 0; i < inputs.size() && reversed != 0; ++i) {
    if (i == 0 || reversed >= 2) reverse_lines(inputs[i], input.contents[i]);
  }
  talvorin::MergeOptions options = input.options;
  const FormChoice& choice = kFormChoices[(data[1] >> 6 & 3) | (size >> 1 & 1) << 2];
  options.output_form.layout = *talvorin::parse_layout(choice.layout);
  options.output_form.header = choice.header;
  options.output_form.line_end = choice.end;
  const std::size_t shift_choice = size >> 4 & 3;
  if (shift_choice != 0) {
    for (std::size_t i = 0; i < inputs.size(); ++i)
      options.shifts.push_back(kShiftChoices[shift_choice][i % 3]);
  }
  talvorin::FirstKeys reference_keys;
  talvorin::FirstKeys stream_keys;
  options.first_keys = &reference_keys;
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
  stream_options.first_keys = &stream_keys;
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
  require(reference_keys.inputs == stream_keys.inputs, "the same first keys");
  require(reference_rows.records == stream_rows.records, "the same records told to the audit");
  if (!options.output_form.is_plain()) check_read_back(inputs, stream_out, options);
  return 0;
}
