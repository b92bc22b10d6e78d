// Arbitrary bytes through the reader's own path (CandleScanner, fed in blocks
// cut where the input says), checking that:
// - no input crashes or hangs it;
// - no field of an accepted row is longer than the limit;
// - a row's output form given by the reader is the writer's form of its fields;
// - every accepted row, written in the output form and read again, gives the
//   same fields and the same timestamp;
// - the result, rows and failure message, is the same whatever the blocks:
//   the input's cut against the whole stream in one block;
// - the splitter's fast path and its byte-by-byte reference give the same
//   records, and both keep the field limit.
//
// Input layout: one header byte, up to three block lengths, then the file's
// bytes.
//   header bits 0-1  how many block-length bytes follow (0: one block)
//   header bits 5-7  the field limit for the splitter comparison (kLimits);
//                    small limits fuzz the limit's logic at fuzzing speed,
//                    where the reader's own limit needs inputs over 128 KiB
//   block lengths    1 to 256 bytes each, used in turn
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "blocked_input.h"
#include "merge/candle_reader.h"
#include "merge/candle_scanner.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"
#include "merge/record_splitter.h"

namespace {

using talvorin::CandleRecordView;
using talvorin::CandleScanner;
using talvorin::CandleSink;
using talvorin::CandleTime;
using talvorin::kMaxFieldChars;
using talvorin::RecordSplitter;
using talvorin::SplitStatus;

constexpr std::array<std::size_t, 8> kLimits = {1, 2, 3, 7, 16, 64, 1000, kMaxFieldChars};

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// Code points in well-formed UTF-8: the bytes that are not continuation bytes.
auto count_chars(std::string_view text) -> std::size_t {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

auto output_form(std::span<const std::string_view> fields) -> std::string {
  std::string text;
  talvorin::append_candle_record(text, fields);
  return text;
}

struct Row {
  CandleTime datetime;
  std::vector<std::string> fields;
  friend auto operator==(const Row&, const Row&) -> bool = default;
};

// Keeps every row and checks what holds for each one on its own.
class CheckingSink final : public CandleSink {
 public:
  void on_row(const CandleRecordView& record) override {
    require(record.fields.size() >= talvorin::kMinFields, "an accepted row has seven fields");
    for (const std::string_view field : record.fields) {
      require(count_chars(field) <= kMaxFieldChars, "no field exceeds the limit");
    }
    const auto datetime = talvorin::parse_candle_time(record.fields[0], record.fields[1]);
    require(datetime && *datetime == record.datetime, "the row's timestamp is its fields'");
    if (!record.normal_text.empty()) {
      require(record.normal_text == output_form(record.fields), "normal_text is the output form");
    }
    rows.push_back(Row{record.datetime, {record.fields.begin(), record.fields.end()}});
  }

  std::vector<Row> rows;
};

// Cuts the stream into the blocks the input asked for.
class Blocks {
 public:
  Blocks(std::string_view stream, std::vector<std::size_t> lengths)
      : rest_(stream), lengths_(std::move(lengths)) {}

  auto next(std::string_view& block) -> bool {
    if (rest_.empty()) return false;
    const std::size_t length =
        lengths_.empty() ? rest_.size() : lengths_[turn_++ % lengths_.size()];
    block = rest_.substr(0, length);
    rest_.remove_prefix(block.size());
    return true;
  }

 private:
  std::string_view rest_;
  std::vector<std::size_t> lengths_;
  std::size_t turn_ = 0;
};

// Reads the stream as the file reader does; returns the failure's message,
// empty when the read succeeded.
auto scan(std::string_view stream, const std::vector<std::size_t>& lengths, CheckingSink& sink)
    -> std::string {
  CandleScanner scanner("fuzz.csv", sink);
  Blocks blocks(stream, lengths);
  for (std::string_view block; blocks.next(block);) {
    if (auto error = scanner.feed(block)) return error->message;
  }
  if (auto error = scanner.finish()) return error->message;
  return {};
}

void check_round_trip(const std::vector<Row>& rows) {
  std::string written;
  std::vector<std::string_view> views;
  for (const Row& row : rows) {
    views.assign(row.fields.begin(), row.fields.end());
    talvorin::append_candle_record(written, views);
    written += "\r\n";
  }
  CheckingSink again;
  require(scan(written, {}, again).empty(), "the written rows read back without failure");
  require(again.rows == rows, "the written rows read back as the same rows");
}

struct Split {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> joined;
  std::vector<bool> quoted;
  std::vector<std::uint64_t> offsets;
  bool too_long = false;
  std::uint64_t fault_offset = 0;
  friend auto operator==(const Split&, const Split&) -> bool = default;
};

auto split(std::string_view stream, const std::vector<std::size_t>& lengths, std::size_t limit,
           bool bytewise) -> Split {
  RecordSplitter splitter(limit);
  Split result;
  auto take = [&](SplitStatus status) {
    if (status == SplitStatus::field_too_long) {
      result.too_long = true;
      result.fault_offset = splitter.fault_offset();
      return false;
    }
    if (status == SplitStatus::record) {
      for (const std::string_view field : splitter.fields()) {
        require(count_chars(field) <= limit, "the splitter keeps the field limit");
      }
      result.records.emplace_back(splitter.fields().begin(), splitter.fields().end());
      result.joined.emplace_back(splitter.joined());
      result.quoted.push_back(splitter.had_quote());
      result.offsets.push_back(splitter.record_offset());
    }
    return true;
  };
  Blocks blocks(stream, lengths);
  for (std::string_view block; blocks.next(block);) {
    while (!block.empty()) {
      if (!take(bytewise ? splitter.split_bytewise(block) : splitter.split(block))) return result;
    }
  }
  take(splitter.finish());
  return result;
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  if (size == 0) return 0;
  const auto [header, lengths, stream] = talvorin::fuzzing::blocked_input(data, size);
  const std::size_t limit = kLimits[header >> 5];

  CheckingSink sink;
  const std::string failure = scan(stream, lengths, sink);
  check_round_trip(sink.rows);
  CheckingSink whole;
  require(scan(stream, {}, whole) == failure, "the same failure whatever the blocks");
  require(whole.rows == sink.rows, "the same rows whatever the blocks");

  require(split(stream, lengths, limit, false) == split(stream, lengths, limit, true),
          "the fast splitter agrees with the byte-by-byte reference");
  return 0;
}
