// The writer: rows already in output form through the output file's buffer
// (what the merge does for each survivor), the output form built from split
// fields, and write_candle_file with owned fields. Output goes to /dev/null,
// so only the CPU side is measured. Rows per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "io/output_file.h"
#include "merge/candle_writer.h"
#include "support/candle_text.h"

namespace {

constexpr std::size_t kRows = 200'000;
constexpr const char* kSink = "/dev/null";

const std::string& text() {
  static const std::string t = talvorin::bench::candle_text(kRows);
  return t;
}

// Each record with its CR LF, as the merge stores it.
const std::vector<std::string_view>& stored_rows() {
  static const std::vector<std::string_view> rows = [] {
    std::vector<std::string_view> out;
    std::string_view rest = text();
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n') + 1;
      out.push_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    return out;
  }();
  return rows;
}

auto split_fields(std::string_view line) -> std::vector<std::string_view> {
  std::vector<std::string_view> fields;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = line.find(',', begin);
    fields.push_back(line.substr(begin, comma - begin));
    if (comma == std::string_view::npos) return fields;
    begin = comma + 1;
  }
}

void BM_output_file(benchmark::State& state) {
  for (auto _ : state) {
    talvorin::OutputFile out;
    if (out.open(kSink)) state.SkipWithError("open failed");
    for (const std::string_view row : stored_rows()) {
      if (out.write(row)) state.SkipWithError("write failed");
    }
    if (out.commit()) state.SkipWithError("commit failed");
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * kRows));
  state.SetBytesProcessed(std::int64_t(state.iterations() * text().size()));
}
BENCHMARK(BM_output_file);

void BM_append_record(benchmark::State& state) {
  std::vector<std::vector<std::string_view>> rows;
  for (const std::string_view line : talvorin::bench::candle_lines(text()))
    rows.push_back(split_fields(line));
  std::string out;
  for (auto _ : state) {
    for (const auto& fields : rows) {
      out.clear();
      talvorin::append_candle_record(out, fields);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * rows.size()));
}
BENCHMARK(BM_append_record);

void BM_write_candle_file(benchmark::State& state) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string_view line : talvorin::bench::candle_lines(text())) {
    const auto fields = split_fields(line);
    rows.emplace_back(fields.begin(), fields.end());
  }
  for (auto _ : state) {
    if (talvorin::write_candle_file(kSink, rows)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * rows.size()));
}
BENCHMARK(BM_write_candle_file);

}  // namespace

BENCHMARK_MAIN();
