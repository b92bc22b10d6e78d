// The record splitter: comma-separated text in, records of fields out, fed
// block by block as the file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

enum class SplitStatus : std::uint8_t {
  no_record,  // the input is used up (or, from finish, nothing was left)
  record,  // a record is complete: see fields()
  field_too_long,  // a field grew past the limit: see fault_offset()
};

// Splits well-formed UTF-8 text into records with a five-state machine:
// record start, field start, unquoted field, quoted field, quote in quoted
// field. A line end is CR LF, a lone CR or an LF; a CR LF split between two
// blocks is still one line end. Double quotes are handled leniently: one opens
// a quoted field only as its first character, two in a quoted field stand for
// one, and text after a closing quote continues the field unquoted. No input
// makes it fail except a field longer than the limit, counted in characters
// after doubled quotes have become one.
//
// A record's fields are kept in one buffer, separated by single separators,
// so a record without any double quote is its own text from line end to line
// end.
// The buffer and the field views are reused from record to record.
class RecordSplitter {
 public:
  // `separator` ends a field as the comma does; with any other than the
  // comma, split() takes the byte-by-byte path.
  explicit RecordSplitter(std::size_t max_field_chars, char separator = ',')
      : max_field_chars_(max_field_chars), separator_(separator) {}

  // Changes the separator; only before the first byte is split.
  void set_separator(char separator) { separator_ = separator; }

  // Consumes bytes from the front of `input` until a record is complete, a
  // field outgrows the limit, or the input is used up. The record stays
  // readable until the next call; its fields may point into `input`, which
  // must stay alive as long. Runs of ordinary bytes are skipped at once, and
  // a whole line without double quotes is taken in one scan.
  auto split(std::string_view& input) -> SplitStatus;

  // The same result as split(), one byte at a time through the transition
  // table; the plain reference that split() is tested against.
  auto split_bytewise(std::string_view& input) -> SplitStatus;

  // Ends the text: completes the last record if one is open.
  auto finish() -> SplitStatus;

  // True between records, with no CR taken whose LF may still come: the next
  // byte starts a line.
  [[nodiscard]] auto at_line_start() const -> bool {
    return state_ == State::record_start && !skip_lf_;
  }
  // True while a record is open: record_offset() is then where it began.
  [[nodiscard]] auto in_record() const -> bool { return state_ != State::record_start; }
  // Moves the offsets past `bytes` of whole lines read elsewhere, from a line
  // start (at_line_start()).
  void pass_lines(std::uint64_t bytes) { offset_ += bytes; }

  // The fields of the last complete record.
  [[nodiscard]] auto fields() const -> std::span<const std::string_view> { return views_; }
  // The fields of the last complete record joined by the separator.
  [[nodiscard]] auto joined() const -> std::string_view { return joined_; }
  // True when the last complete record held a double quote anywhere.
  [[nodiscard]] auto had_quote() const -> bool { return had_quote_; }
  // Line ends (CR LF, CR or LF) inside the quoted fields of the last complete
  // record; the line end that ended it is not one of them. Only a record with
  // a double quote can hold any, so plain records cost nothing.
  [[nodiscard]] auto line_ends_inside() const -> std::uint64_t {
    return had_quote_ ? count_line_ends(joined_) : 0;
  }
  // Offset of the first byte of the last complete record.
  [[nodiscard]] auto record_offset() const -> std::uint64_t { return record_offset_; }
  // Offset of the first byte of the field that outgrew the limit.
  [[nodiscard]] auto fault_offset() const -> std::uint64_t { return field_offset_; }

 private:
  enum class State : std::uint8_t { record_start, field_start, unquoted, quoted, quote_in_quoted };

  static auto count_line_ends(std::string_view text) -> std::uint64_t;
  auto step(char c) -> SplitStatus;
  void begin_record();
  void end_field();
  void next_field();
  auto end_record() -> SplitStatus;
  auto end_line(char c) -> SplitStatus;
  auto append(char c) -> SplitStatus;
  auto append_run(const char* begin, const char* end) -> SplitStatus;
  auto take_unquoted(const char*& p, const char* end) -> SplitStatus;
  auto take_fixed_form_line(const char*& p, const char* end) -> bool;
  auto check_limit() -> SplitStatus;

  std::size_t max_field_chars_;
  char separator_;
  State state_ = State::record_start;
  bool skip_lf_ = false;  // the last line end was a CR: an LF right after it belongs to it
  std::uint64_t offset_ = 0;  // offset of the next byte in the text

  std::string text_;  // the record's fields, separated by the separator
  std::vector<std::size_t> field_ends_;  // end of each finished field in text_
  std::vector<std::string_view> views_;  // the finished record's fields
  std::string_view joined_;  // the finished record's fields joined by commas
  bool had_quote_ = false;
  std::uint64_t record_offset_ = 0;

  std::size_t field_begin_ = 0;  // where the open field starts in text_
  std::uint64_t field_offset_ = 0;  // where the open field starts in the text
  std::size_t counted_end_ = 0;  // end of the part of the field counted in field_chars_
  std::size_t field_chars_ = 0;
};

}  // namespace talvorin
