// Writing candle files in the one output form: no byte-order mark, no header,
// fields quoted only when they hold a comma, a double quote, a CR or an LF,
// every record ended by CR LF. An output in another layout, with a header or
// with LF (OutputForm), is written from rows in this form by layout_writer.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/merge_error.h"
#include "merge/candle_time.h"

namespace talvorin {

// Appends one record's output form to `out`, without the line end.
void append_candle_record(std::string& out, std::span<const std::string_view> fields);

// "HH:MM" of every minute of a day, looked up: a time written anew is on the
// path of every row shown on another clock or read in another layout.
inline constexpr auto kClockTexts = [] {
  std::array<std::array<char, 5>, std::size_t{24} * 60> texts{};
  for (std::size_t at = 0; at < texts.size(); ++at) {
    const std::size_t hour = at / 60;
    const std::size_t minute = at % 60;
    texts[at] = {char('0' + hour / 10), char('0' + hour % 10), ':', char('0' + minute / 10),
                 char('0' + minute % 10)};
  }
  return texts;
}();

// Writes "HH:MM" of the `minute_of_day`th minute (0 to 1439) into the 5 bytes
// at `out`.
inline void write_clock_text(char* out, std::size_t minute_of_day) {
  std::memcpy(out, kClockTexts[minute_of_day].data(), kClockTexts[minute_of_day].size());
}

// Appends "YYYY<date_mark>MM<date_mark>DD<join>HH:MM", zero-padded.
void append_time_text(std::string& out, const CandleTime& time, char date_mark, char join);

// Appends "YYYY.MM.DD,HH:MM" (zero-padded), the date and time of a record in
// the canonical form.
void append_canonical_time(std::string& out, const CandleTime& time);
// The same into the 16 bytes at `out`; false, writing nothing, for a year
// that four digits do not hold.
auto write_canonical_time(char* out, const CandleTime& time) -> bool;

// Appends a record whose date and time are written in the canonical form
// "YYYY.MM.DD,HH:MM" (zero-padded), followed by `rest`, each field after a
// comma in the output form; without the line end.
void append_canonical_record(std::string& out, const CandleTime& time,
                             std::span<const std::string_view> rest);

// Writes `rows` to `path`, replacing what was there only once the whole file
// has been written.
auto write_candle_file(const std::string& path, std::span<const std::vector<std::string>> rows)
    -> std::optional<MergeError>;

}  // namespace talvorin
