// The record splitter's transition table, and the skip over runs of ordinary
// bytes that makes it fast.
#include "merge/record_splitter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "merge/byte_masks.h"

namespace talvorin {

namespace {

// Bytes that end a run of an unquoted field: comma, double quote, CR, LF.
constexpr auto kUnquotedStops = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : {',', '"', '\r', '\n'}) stops[c] = true;
  return stops;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Nonzero when a byte of `word` equals `c`.
constexpr auto has_byte(std::uint64_t word, unsigned char c) -> std::uint64_t {
  const std::uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighBits;
}

// The first comma, double quote, CR or LF in [p, end), or end. Words of eight
// bytes are tested at once; the lowest flagged byte of a word is exact, since
// the subtraction in has_byte borrows only towards higher bytes.
auto find_unquoted_stop(const char* p, const char* end) -> const char* {
  while (end - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t found =
        has_byte(word, ',') | has_byte(word, '"') | has_byte(word, '\r') | has_byte(word, '\n');
    if (found != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return p + std::countr_zero(found) / 8;
      }
      break;
    }
    p += 8;
  }
  while (p < end && !kUnquotedStops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The first double quote in [p, end), or end.
auto find_quote(const char* p, const char* end) -> const char* {
  const void* found = std::memchr(p, '"', std::size_t(end - p));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

auto is_line_end(char c) -> bool { return c == '\r' || c == '\n'; }

// Where scan_fixed_form_line stopped, and where the field open there starts.
struct FixedFormScan {
  const char* stop;
  const char* field;
};

// Scans [p, end) up to the first double quote, CR or LF, or to end, adding a
// view for each field that a comma ends before that. Sixty-four bytes at a
// time (SSE2 where there), so a usual candle line is one step; the byte loop
// below finishes the rest.
auto scan_fixed_form_line(const char* p, const char* end, std::vector<std::string_view>& views)
    -> FixedFormScan {
  const char* field = p;
  const char* q = p;
  namespace bm = byte_masks;
  while (end - q >= 64) {
    auto [commas, stops] =
        bm::block64<bm::kComma, bm::kQuote | bm::kCarriageReturn | bm::kLineFeed>(q);
    if (stops != 0) commas &= (stops & (0 - stops)) - 1;  // only the commas before the first stop
    for (; commas != 0; commas &= commas - 1) {
      const char* at = q + std::countr_zero(commas);
      views.emplace_back(field, std::size_t(at - field));
      field = at + 1;
    }
    if (stops != 0) return {q + std::countr_zero(stops), field};
    q += 64;
  }
  for (; q < end; ++q) {
    const char c = *q;
    if (c == ',') {
      views.emplace_back(field, std::size_t(q - field));
      field = q + 1;
    } else if (c == '"' || is_line_end(c)) {
      break;
    }
  }
  return {q, field};
}

auto is_continuation(char c) -> bool { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void RecordSplitter::begin_record() {
  text_.clear();
  field_ends_.clear();
  had_quote_ = false;
  record_offset_ = offset_;
  field_begin_ = 0;
  field_offset_ = offset_;
  counted_end_ = 0;
  field_chars_ = 0;
}

void RecordSplitter::end_field() { field_ends_.push_back(text_.size()); }

// Ends the open field at a comma; the next field starts after it.
void RecordSplitter::next_field() {
  end_field();
  text_.push_back(separator_);
  field_begin_ = text_.size();
  field_offset_ = offset_ + 1;
  counted_end_ = field_begin_;
  field_chars_ = 0;
}

// Ends the record after its last field has ended, and makes its views.
auto RecordSplitter::end_record() -> SplitStatus {
  views_.clear();
  std::size_t begin = 0;
  for (const std::size_t end : field_ends_) {
    views_.emplace_back(text_.data() + begin, end - begin);
    begin = end + 1;
  }
  joined_ = text_;
  state_ = State::record_start;
  return SplitStatus::record;
}

// At record start: takes a whole line that holds no double quote as one
// record, its fields pointing into the input, when the line's end lies in the
// input and the line is no longer than the field limit (so that no field can
// outgrow it). Anything else is left to the state machine, from the same byte.
auto RecordSplitter::take_fixed_form_line(const char*& p, const char* end) -> bool {
  const char* const limit = p + std::min(std::size_t(end - p), max_field_chars_ + 1);
  views_.clear();
  const FixedFormScan scan = scan_fixed_form_line(p, limit, views_);
  const char* const stop = scan.stop;
  if (stop == limit || *stop == '"') return false;
  std::size_t line_end = 1;
  if (*stop == '\r') {
    if (stop + 1 == end) return false;  // an LF may follow in the next input
    if (stop[1] == '\n') line_end = 2;
  }
  if (stop == p) {
    views_.clear();  // an empty line is a record with no fields
  } else {
    views_.emplace_back(scan.field, std::size_t(stop - scan.field));
  }
  joined_ = std::string_view(p, std::size_t(stop - p));
  had_quote_ = false;
  record_offset_ = offset_;
  const std::size_t used = std::size_t(stop - p) + line_end;
  offset_ += used;
  p += used;
  return true;
}

// Counts the characters of the open field only once it holds more bytes than
// the limit allows characters: below that it cannot be too long.
auto RecordSplitter::check_limit() -> SplitStatus {
  if (text_.size() - field_begin_ <= max_field_chars_) return SplitStatus::no_record;
  for (; counted_end_ < text_.size(); ++counted_end_) {
    if (!is_continuation(text_[counted_end_])) ++field_chars_;
  }
  return field_chars_ > max_field_chars_ ? SplitStatus::field_too_long : SplitStatus::no_record;
}

// Ends the open field and the record at a line end.
auto RecordSplitter::end_line(char c) -> SplitStatus {
  skip_lf_ = c == '\r';
  end_field();
  return end_record();
}

auto RecordSplitter::append(char c) -> SplitStatus {
  text_.push_back(c);
  return check_limit();
}

auto RecordSplitter::append_run(const char* begin, const char* end) -> SplitStatus {
  text_.append(begin, end);
  return check_limit();
}

// One byte through the transition table. A CR LF line end is taken as its
// CR; the LF is then dropped at record start.
auto RecordSplitter::step(char c) -> SplitStatus {
  switch (state_) {
    case State::record_start:
      if (skip_lf_) {
        skip_lf_ = false;
        if (c == '\n') return SplitStatus::no_record;
      }
      begin_record();
      if (is_line_end(c)) {
        skip_lf_ = c == '\r';
        return end_record();  // a record with no fields
      }
      [[fallthrough]];  // otherwise the record's first field starts as any other
    case State::field_start:
      if (c == separator_) {
        next_field();
        state_ = State::field_start;
      } else if (c == '"') {
        had_quote_ = true;
        state_ = State::quoted;
      } else if (is_line_end(c)) {
        return end_line(c);
      } else {
        state_ = State::unquoted;
        return append(c);
      }
      return SplitStatus::no_record;
    case State::unquoted:
      if (c == separator_) {
        next_field();
        state_ = State::field_start;
      } else if (is_line_end(c)) {
        return end_line(c);
      } else {
        had_quote_ = had_quote_ || c == '"';
        return append(c);
      }
      return SplitStatus::no_record;
    case State::quoted:
      if (c == '"') {
        state_ = State::quote_in_quoted;
        return SplitStatus::no_record;
      }
      return append(c);  // commas and line ends included
    case State::quote_in_quoted:
      if (c == separator_) {
        next_field();
        state_ = State::field_start;
      } else if (c == '"') {
        state_ = State::quoted;
        return append('"');
      } else if (is_line_end(c)) {
        return end_line(c);
      } else {
        state_ = State::unquoted;
        return append(c);
      }
      return SplitStatus::no_record;
  }
  return SplitStatus::no_record;
}

// Takes unquoted fields from `p` up to the next double quote or line end in
// one append: the commas between them go into the buffer as the separators
// they are, and each marks a field's end. A field longer than the limit in
// bytes stops the run, so that its characters are counted on the way.
auto RecordSplitter::take_unquoted(const char*& p, const char* end) -> SplitStatus {
  const std::size_t base = text_.size();  // where p lands in text_
  const char* q = p;
  while (true) {
    q = find_unquoted_stop(q, end);
    if (q == end || *q != ',') break;
    const std::size_t comma = base + std::size_t(q - p);
    if (comma - field_begin_ > max_field_chars_) break;
    field_ends_.push_back(comma);
    ++q;
    field_begin_ = counted_end_ = comma + 1;
    field_chars_ = 0;
    field_offset_ = offset_ + std::uint64_t(q - p);
  }
  if (q == p) return SplitStatus::no_record;
  text_.append(p, q);
  offset_ += std::uint64_t(q - p);
  p = q;
  state_ = field_begin_ == text_.size() ? State::field_start : State::unquoted;
  return check_limit();
}

auto RecordSplitter::split(std::string_view& input) -> SplitStatus {
  if (separator_ != ',') return split_bytewise(input);
  const char* p = input.data();
  const char* const end = p + input.size();
  SplitStatus status = SplitStatus::no_record;
  while (p < end && status == SplitStatus::no_record) {
    if (state_ == State::record_start) {
      if (skip_lf_) {
        skip_lf_ = false;
        if (*p == '\n') {
          ++p;
          ++offset_;
          continue;
        }
      }
      if (take_fixed_form_line(p, end)) {
        status = SplitStatus::record;
        break;
      }
    }
    // Skip the run of bytes that the current state only appends.
    const char* const run_start = p;
    if (state_ == State::unquoted || state_ == State::field_start) {
      status = take_unquoted(p, end);
    } else if (state_ == State::quoted) {
      const char* const run_end = find_quote(p, end);
      status = append_run(p, run_end);
      offset_ += std::uint64_t(run_end - p);
      p = run_end;
    }
    if (p != run_start || p == end) continue;
    status = step(*p);
    ++p;
    ++offset_;
  }
  input.remove_prefix(std::size_t(p - input.data()));
  return status;
}

auto RecordSplitter::split_bytewise(std::string_view& input) -> SplitStatus {
  std::size_t used = 0;
  SplitStatus status = SplitStatus::no_record;
  while (used < input.size() && status == SplitStatus::no_record) {
    status = step(input[used]);
    ++used;
    ++offset_;
  }
  input.remove_prefix(used);
  return status;
}

// A quoted field keeps its line ends unchanged, and unquoted text holds none,
// so the record's joined fields hold exactly the line ends it spans. A CR
// right before an LF is one line end with it: no quote the splitter drops can
// stand between the two (an LF after a closing quote ends the record).
auto RecordSplitter::count_line_ends(std::string_view text) -> std::uint64_t {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++count;
    } else if (text[i] == '\r') {
      ++count;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return count;
}

auto RecordSplitter::finish() -> SplitStatus {
  switch (state_) {
    case State::record_start: return SplitStatus::no_record;
    case State::field_start:
    case State::unquoted:
    case State::quoted:
    case State::quote_in_quoted: end_field(); return end_record();
  }
  return SplitStatus::no_record;
}

}  // namespace talvorin
