// A scanner run over a text for tests: the rows it hands over in output
// form, the skipped records by line and reason, the layout it told, or its
// failure, the text fed in blocks of a given size.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merge/candle_layout.h"
#include "merge/candle_scanner.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"

namespace talvorin::testing {

struct Scanned {
  std::vector<std::string> rows;
  std::vector<std::pair<std::uint64_t, SkipReason>> skipped;
  std::string layout;
  std::string error;
};

class ScannedSink final : public CandleSink {
 public:
  explicit ScannedSink(Scanned& out) : out_(out) {}
  void on_row(const CandleRecordView& record) override {
    // A comma-separated row comes as its time written anew and the rest; a
    // row given only as fields is written from them.
    std::string text(record.normal_text);
    if (!record.rest.empty()) {
      text = std::string(record.fields[0]) + "," + std::string(record.fields[1]) +
             std::string(record.rest);
    } else if (text.empty()) {
      append_candle_record(text, record.fields);
    }
    out_.rows.push_back(text);
    ASSERT_EQ(parse_candle_time(record.fields[0], record.fields[1]), record.datetime);
  }
  void on_skipped(const SkippedRecord& record) override {
    out_.skipped.emplace_back(record.line, record.reason);
  }
  void on_layout(const CandleLayout& layout) override { out_.layout = layout_name(layout); }

 private:
  Scanned& out_;
};

// Feeds `text` to `scanner` in blocks of `block` bytes and ends it: the
// failure's message, empty when none.
inline auto feed_in_blocks(CandleScanner& scanner, std::string_view text, std::size_t block)
    -> std::string {
  for (std::size_t at = 0; at < text.size(); at += block) {
    if (auto error = scanner.feed(text.substr(at, block))) return error->message;
  }
  if (auto error = scanner.finish()) return error->message;
  return {};
}

// `text` through a scanner in `layout`, fed in blocks of `block` bytes.
inline auto scan(const std::string& text, const InputLayout& layout,
                 std::size_t block = std::size_t{1} << 20) -> Scanned {
  Scanned out;
  ScannedSink sink(out);
  CandleScanner scanner("in.csv", sink, layout);
  out.error = feed_in_blocks(scanner, text, block);
  return out;
}

}  // namespace talvorin::testing
