// What the reader hands over: an accepted record, a record passed over and
// why, a fixed-form line taken as a row, and the sink that receives them. The
// scanner, the layouts and the merge's inputs speak these types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "merge/candle_time.h"

namespace talvorin {

// Largest number of characters (code points) a field may hold.
inline constexpr std::size_t kMaxFieldChars = std::size_t{128} * 1024;
// Fewest fields an accepted record has.
inline constexpr std::size_t kMinFields = 7;

// One accepted record, as the reader hands it over. The views point into the
// reader's buffers and are valid only during the call that receives them.
struct CandleRecordView {
  CandleTime datetime;
  std::span<const std::string_view> fields;  // every field, exactly as read
  // The record's output form (fields joined by commas, quoted where the writer
  // would quote them, no line end) when it is known without extra work, for
  // example a record that held no double quote at all; empty otherwise.
  std::string_view normal_text;
  std::uint64_t line = 0;  // 1-based line of the file on which the record starts
  // A comma-separated record without quotes: its fields after the date and
  // time (from the comma before them) as they stand in the text read, right
  // after the `time_bytes` bytes of its time columns. Its output form is
  // fields 1 and 2 joined by a comma, then `rest`. A row read in another
  // layout comes so, with no normal_text, its fields 1 and 2 written anew
  // in one piece ("YYYY.MM.DD,HH:MM", 16 bytes) when the year has four
  // digits. Empty for any other record.
  std::string_view rest;
  std::size_t time_bytes = 0;
};

// Why the format rules passed over a record.
enum class SkipReason {
  too_few_fields,  // fewer than seven fields
  bad_datetime,  // fields 1 and 2 are not a date and a time
  off_minute,  // the time, in a layout with seconds, is not on a whole minute
  nonexistent_time,  // a local time that the input's clock skips (clocks go forward)
  out_of_range,  // its instant, or its time on the output's clock, is outside years 1 to 9999
};
// Their names in the report, by SkipReason: a new reason is a row here.
inline constexpr std::array<std::string_view, 5> kSkipReasonNames = {
    "too_few_fields", "bad_datetime", "off_minute", "nonexistent_time", "out_of_range"};
inline constexpr std::size_t kSkipReasons = kSkipReasonNames.size();

struct CandleLayout;

// A record that was not used. The views are valid only during the call.
struct SkippedRecord {
  std::uint64_t line = 0;  // 1-based line of the file on which the record starts
  SkipReason reason = SkipReason::too_few_fields;
  std::span<const std::string_view> fields;  // every field, exactly as read
  const CandleLayout* layout = nullptr;  // the file's layout, when not the default
  // The key of the input's last accepted row before it (0: none), when the
  // merge reads the input; for placing the record between rows.
  std::uint64_t after_key = 0;
  // A record of a preamble, or the header, that auto read past to the rows
  // (LayoutDetection::header_line): warnings pass it over as a header on
  // line 1.
  bool looked_past = false;
};

// A fixed-form line of the default layout (fixed_form_lines.h) accepted as a row: its
// output form is the line itself.
struct FixedFormRow {
  std::uint64_t key;  // CandleTime::key of its date and time
  const char* text;  // the line; its line end, CR LF or LF, follows it
  std::uint32_t size;
};

// Receives accepted records in file order.
class CandleSink {
 public:
  virtual ~CandleSink() = default;
  virtual void on_row(const CandleRecordView& record) = 0;
  // A sink that needs of a fixed-form row only its key and its text says so: the
  // scanner then hands such rows over many at once, to on_fixed_form_rows, with
  // no fields cut out, in place of on_row; `first_line` is the first one's
  // line, the others' follow it. Asked as each run of fixed-form lines starts.
  [[nodiscard]] virtual auto takes_fixed_form_rows() const -> bool { return false; }
  virtual void on_fixed_form_rows(std::span<const FixedFormRow> /*rows*/,
                                  std::uint64_t /*first_line*/) {}
  // A record the format rules passed over; most sinks ignore these. An empty
  // line (a record with no fields) is not one of them: it is only a line.
  virtual void on_skipped(const SkippedRecord& /*record*/) {}
  // The layout the file is read in, once known: before its first record.
  virtual void on_layout(const CandleLayout& /*layout*/) {}
};

}  // namespace talvorin
