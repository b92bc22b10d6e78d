// The reader's fixed-form fast path against the general way, on arbitrary
// bytes cut into blocks where the input says: the scanner with the fast path
// and without gives the same calls to its sink (rows with their timestamp,
// fields, output form and line; skipped records with their reason) and the
// same failure; and so does a sink that takes fixed-form rows at once (their
// line, timestamp and text). Seeds are plain candle lines, so the mutations land on
// lines that are plain, nearly plain, or cut in between.
//
// Input layout: one header byte, up to three block lengths, then the file's
// bytes.
//   header bits 0-1  how many block-length bytes follow (0: one block)
//   block lengths    1 to 256 bytes each, used in turn
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "merge/candle_reader.h"
#include "merge/candle_scanner.h"

namespace {

using talvorin::CandleRecordView;
using talvorin::CandleSink;
using talvorin::SkippedRecord;

// One string per call to the sink, and one for the failure. Calls that take
// fixed-form rows at once note every row by its line, key and text only.
class Calls final : public CandleSink {
 public:
  explicit Calls(bool fixed_form_rows) : fixed_form_rows_(fixed_form_rows) {}
  void on_row(const CandleRecordView& record) override {
    std::string call = row_call(record.line, record.datetime.key(), record.normal_text);
    if (fixed_form_rows_) {
      calls.push_back(std::move(call));
      return;
    }
    add_fields(call, record.fields);
  }
  [[nodiscard]] auto takes_fixed_form_rows() const -> bool override { return fixed_form_rows_; }
  void on_fixed_form_rows(std::span<const talvorin::FixedFormRow> rows,
                          std::uint64_t line) override {
    for (const talvorin::FixedFormRow& row : rows)
      calls.push_back(row_call(line++, row.key, {row.text, row.size}));
  }
  void on_skipped(const SkippedRecord& record) override {
    std::string call = "skipped " + std::to_string(record.line) + " " +
                       std::to_string(static_cast<int>(record.reason));
    add_fields(call, record.fields);
  }
  std::vector<std::string> calls;

 private:
  static auto row_call(std::uint64_t line, std::uint64_t key, std::string_view normal)
      -> std::string {
    std::string call = "row " + std::to_string(line) + " " + std::to_string(key) + " " +
                       std::to_string(normal.size()) + ":";
    call += normal;
    return call;
  }
  void add_fields(std::string& call, std::span<const std::string_view> fields) {
    for (const std::string_view field : fields) {
      call += " " + std::to_string(field.size()) + ":";
      call += field;
    }
    calls.push_back(std::move(call));
  }

  bool fixed_form_rows_;
};

auto scan(std::string_view stream, const std::vector<std::size_t>& lengths, bool fixed_form_lines,
          bool fixed_form_rows) -> std::vector<std::string> {
  Calls sink(fixed_form_rows);
  talvorin::CandleScanner scanner("fuzz.csv", sink);
  scanner.set_fixed_form_lines(fixed_form_lines);
  std::optional<talvorin::MergeError> error;
  std::size_t turn = 0;
  while (!stream.empty() && !error) {
    const std::size_t length = lengths.empty() ? stream.size() : lengths[turn++ % lengths.size()];
    error = scanner.feed(stream.substr(0, length));
    stream.remove_prefix(std::min(length, stream.size()));
  }
  if (!error) error = scanner.finish();
  if (error) sink.calls.push_back("failed " + error->message);
  return std::move(sink.calls);
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  if (size == 0) return 0;
  std::size_t at = 1;
  std::vector<std::size_t> lengths;
  for (unsigned i = 0; i < (data[0] & 3u) && at < size; ++i)
    lengths.push_back(std::size_t(data[at++]) + 1);
  const std::string_view stream(reinterpret_cast<const char*>(data) + at, size - at);
  if (scan(stream, lengths, true, false) != scan(stream, {}, false, false)) {
    std::fprintf(stderr, "property broken: the fast path and the general way differ\n");
    std::abort();
  }
  if (scan(stream, lengths, true, true) != scan(stream, {}, false, true)) {
    std::fprintf(stderr,
                 "property broken: fixed-form rows taken at once differ from the general way's\n");
    std::abort();
  }
  return 0;
}
