// The candle file's bytes to accepted records, without any file handling:
// the byte-order mark, strict UTF-8, the record splitter and row acceptance.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/merge_error.h"
#include "merge/candle_layout.h"
#include "merge/candle_record.h"
#include "merge/candle_time.h"
#include "merge/fixed_form_lines.h"
#include "merge/record_splitter.h"
#include "merge/utf8.h"

namespace talvorin {

// Takes the bytes of one file in blocks of any size, in order, and hands each
// accepted record to the sink as soon as it is complete, and each skipped one
// to its on_skipped. Lines are counted from 1 at the first byte after the
// byte-order mark; every line end (CR LF, CR or LF) counts, also one inside a
// quoted field. An empty line is a record with no fields: it counts as a line
// but is not reported as a skipped record, since it holds no data. Messages name the
// file by `path`, which must outlive the scanner. After a failure the scanner
// must not be fed again.
//
// Records in a layout other than the default are handed over as canonical
// rows. With the layout to be found, the text is held back until its first
// records tell it, then split as it would have been.
//
// Fixed-form lines (fixed_form_lines.h) are taken by a fast path that gives the same
// records as the general one; every other line, and the rest of a block once
// a record is left open, goes the general way.
class CandleScanner {
 public:
  // Fixed-form rows handed to a sink at once (CandleSink::on_fixed_form_rows).
  static constexpr std::size_t kFixedFormRowsAtOnce = 256;

  CandleScanner(std::string_view path, CandleSink& sink, const InputLayout& layout = {});

  [[nodiscard]] auto feed(std::string_view bytes) -> std::optional<MergeError>;
  // Ends the file: the last record, or a character cut off by its end.
  [[nodiscard]] auto finish() -> std::optional<MergeError>;

  // Off: every line goes the general way (the reference of the fast path).
  // It is off by itself for a layout that is not comma-separated, or one
  // still to be found. Both ways hand the sink the same records, so what the sink
  // does with them (a clock's keys and rewrites) needs no say here.
  void set_fixed_form_lines(bool on) { fixed_form_lines_ = on; }

 private:
  auto feed_text(std::string_view text) -> std::optional<MergeError>;
  auto feed_general(std::string_view text) -> std::optional<MergeError>;
  auto take_fixed_form_lines(std::string_view text) -> std::size_t;
  auto take_fixed_form_records(std::string_view text) -> std::size_t;
  auto take_fixed_form_rows(std::string_view text) -> std::size_t;
  auto arranged_time(std::span<const std::string_view> fields) -> std::optional<CandleTime>;
  auto mapped_time() -> std::optional<CandleTime>;
  auto take_mapped_rows(std::string_view text) -> std::size_t;
  auto split(std::string_view text) -> std::optional<MergeError>;
  void accept_record();
  void accept_in_layout(std::span<const std::string_view> fields, std::uint64_t line);
  void accept_mapped(std::span<const std::string_view> fields, std::uint64_t line);
  void hand_over_joined(const CandleTime& time, std::span<const std::string_view> fields,
                        std::string_view joined, std::uint64_t line);
  void use_layout(const CandleLayout& layout);
  void skip(SkippedRecord record);
  auto hold(std::string_view text, bool complete) -> std::optional<MergeError>;
  [[nodiscard]] auto utf8_error(const Utf8Fault& fault) const -> MergeError;
  [[nodiscard]] auto field_error() const -> MergeError;

  std::string_view path_;
  CandleSink& sink_;
  // The first bytes of the file while they may still be a byte-order mark.
  std::array<char, 3> head_{};
  std::size_t head_size_ = 0;
  bool past_head_ = false;
  std::uint64_t text_start_ = 0;  // file offset of the text after the mark
  std::uint64_t text_offset_ = 0;  // file offset of the next byte of text
  Utf8Validator utf8_;
  // The first bytes of a character that the last block cut off, not yet split.
  std::array<char, 4> held_{};
  std::size_t held_size_ = 0;
  RecordSplitter splitter_;
  CandleTimeReader times_;
  std::uint64_t line_ = 1;  // line on which the next record starts
  // A layout other than the default: its time reader and the row rewritten.
  CandleLayout layout_;
  std::optional<LayoutTimeReader> layout_times_;
  CanonicalRow canonical_;
  // While the layout is being found: the text held back, the layouts still
  // possible, and the held size at which to look again.
  bool detecting_ = false;
  std::string held_text_;
  std::vector<CandleLayout> candidates_;
  std::size_t next_look_ = 0;
  bool first_look_ = true;
  ColumnsToFind columns_to_find_;
  std::optional<std::size_t> profile_;  // the profile the layout is found for
  std::uint64_t header_line_ = 0;  // of the header auto read past, or 0
  // A record of mapped columns, its fields in canonical order.
  std::vector<std::string_view> arranged_;
  ColumnArranger arranger_;
  std::size_t min_fields_ = kMinFields;  // the layout's
  std::vector<char> mapped_rows_;  // the canonical rows handed over at once
  bool fixed_form_lines_ = true;
  FixedTimes fixed_times_;
};

}  // namespace talvorin
