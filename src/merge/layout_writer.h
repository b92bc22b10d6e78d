// Writing the output in a layout other than the default one, for the tool
// that reads it next (pandas, a backtester, a charting program): the inverse
// of LayoutTimeReader and CanonicalRow. A row arrives in the default layout,
// as the merge holds it; its time columns are written in the layout's form,
// its other fields joined by the layout's separator (quoted where that
// separator, a double quote, a CR or an LF is in them), prices with decimal
// commas where the layout has them, and every line ended by CR LF or LF.
// What is written reads back with the same layout to the same rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "merge/candle_layout.h"
#include "merge/candle_time.h"
#include "merge/record_splitter.h"

namespace talvorin {

enum class LineEnd : std::uint8_t { crlf, lf };

struct LineEndForm {
  LineEnd end;
  std::string_view name;  // as --line-end takes it
  std::string_view bytes;
};
inline constexpr std::array<LineEndForm, 2> kLineEnds = {{
    {LineEnd::crlf, "crlf", "\r\n"},
    {LineEnd::lf, "lf", "\n"},
}};

auto parse_line_end(std::string_view name) -> std::optional<LineEnd>;
auto line_end_bytes(LineEnd end) -> std::string_view;

// How the output is written: its layout, whether a first line names the
// columns, and its line end.
struct OutputForm {
  CandleLayout layout;
  bool header = false;
  LineEnd line_end = LineEnd::crlf;

  // The candle file's own form, every row copied as it stands.
  [[nodiscard]] auto is_plain() const -> bool {
    return layout.is_default() && !header && line_end == LineEnd::crlf;
  }
};

// Whether rows can be written in `layout`: every layout --layout reads but
// the newer time forms (a date alone, month names, an unpadded hour, other
// fraction widths, an own offset, the finer and mixed epoch units).
auto can_write(const CandleLayout& layout) -> bool;

// The names of the seven columns in `layout`, joined by its separator:
// "Date" and "Time" for two time columns, "Datetime" for a date and time in
// one, "Timestamp" for an epoch, then Open, High, Low, Close, Volume. A row
// with more fields has them unnamed: the header is written before any row.
auto header_names(const CandleLayout& layout) -> std::string;

// Writes a time in a layout's time columns (the separator between two).
// An epoch layout writes the time as an instant in UTC. Rows come in runs of
// one day, so the day's part is written once a day.
class LayoutTimeWriter {
 public:
  explicit LayoutTimeWriter(const CandleLayout& layout);

  void append(std::string& out, const CandleTime& time);

 private:
  void load_day(const CandleTime& time);

  CandleLayout layout_;
  // The columns as written with every number zero, the seconds and
  // milliseconds included, and where year, month, day, hour and minute go.
  std::string shape_;
  std::array<std::size_t, 5> at_{};
  // The day last written: its date, its part of the shape written, and its
  // first minute since the epoch.
  bool has_day_ = false;
  CandleTime day_;
  std::string day_text_;
  std::int64_t day_minutes_ = 0;
};

// Rewrites rows from the default layout into an output form.
class LayoutWriter {
 public:
  explicit LayoutWriter(const OutputForm& form);

  // The header line, with its line end; empty without --header.
  [[nodiscard]] auto header() const -> std::string;

  // Appends one row with its line end. `row` is the row in the default
  // layout, with its CR LF or without; `key` its CandleTime::key (on a
  // clock, the key of its UTC instant). A date and time are written as the
  // row shows them, an epoch as the instant of its key. A row without double
  // quotes whose first fields are exactly "YYYY.MM.DD" and "HH:MM" is
  // written from its bytes as they stand (fixed form); any other goes by
  // append_by_reference.
  void append(std::string& out, std::string_view row, std::uint64_t key);

  // The same, every row split into fields as a reader splits it and each
  // field written on its own: the plain twin of append, which the reference
  // merge writes with.
  void append_by_reference(std::string& out, std::string_view row, std::uint64_t key);

 private:
  auto append_fixed_form(std::string& out, std::string_view text, std::uint64_t key) -> bool;
  void append_field(std::string& out, std::string_view field, bool price) const;

  OutputForm form_;
  LayoutTimeWriter time_;
  std::string_view line_end_;
  RecordSplitter splitter_;
  CandleTimeReader times_;
};

}  // namespace talvorin
