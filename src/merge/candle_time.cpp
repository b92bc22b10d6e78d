// The candle timestamp: an ASCII fast path for the fixed form "YYYY.MM.DD" and
// "HH:MM" forms, and a general path that trims Unicode white space and
// matches the pattern piece by piece, backtracking over alternatives the way
// a regular expression would.
#include "merge/candle_time.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "merge/unicode_chars.h"

namespace talvorin {

namespace {

// Stands for an ill-formed byte sequence: matches no piece of the pattern.
constexpr char32_t kNoChar = 0xFFFFFFFF;

auto is_leap_year(int year) -> bool {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

auto days_in_month(int year, int month) -> int {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The timestamp when the calendar has that day, which the pattern alone
// cannot tell (31 April, 29 February outside leap years, year zero).
auto checked_time(int year, int month, int day, int hour, int minute) -> std::optional<CandleTime> {
  if (year < 1 || day > days_in_month(year, month)) return std::nullopt;
  return CandleTime{year, month, day, hour, minute};
}

auto ascii_digit(char c) -> int { return (c >= '0' && c <= '9') ? c - '0' : -1; }

// Reads `count` ASCII digits at `text`; -1 when one of them is not a digit.
auto ascii_number(const char* text, int count) -> int {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const int digit = ascii_digit(text[i]);
    if (digit < 0) return -1;
    value = value * 10 + digit;
  }
  return value;
}

// The fixed form "YYYY.MM.DD" and "HH:MM". For text of exactly this shape the
// answer is final: no other reading of the pattern can match it.
auto parse_fixed_form(std::string_view date, std::string_view time)
    -> std::optional<std::optional<CandleTime>> {
  if (date.size() != 10 || time.size() != 5 || date[4] != '.' || date[7] != '.' || time[2] != ':') {
    return std::nullopt;
  }
  const int year = ascii_number(date.data(), 4);
  const int month = ascii_number(date.data() + 5, 2);
  const int day = ascii_number(date.data() + 8, 2);
  const int hour = ascii_number(time.data(), 2);
  const int minute = ascii_number(time.data() + 3, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) {
    return std::optional<CandleTime>{};
  }
  return checked_time(year, month, day, hour, minute);
}

// Code points of the trimmed, joined text. Texts of timestamp length stay in
// the inline array; only unusually long ones reach the heap.
class JoinedText {
 public:
  JoinedText(std::string_view date, std::string_view time) {
    append_trimmed(date);
    push(U' ');
    append_trimmed(time);
  }

  [[nodiscard]] auto size() const -> std::size_t { return size_; }

  // The code point at `i`, or kNoChar past the end.
  [[nodiscard]] auto at(std::size_t i) const -> char32_t {
    if (i >= size_) return kNoChar;
    return heap_.empty() ? inline_[i] : heap_[i];
  }

 private:
  void push(char32_t c) {
    if (heap_.empty() && size_ < inline_.size()) {
      inline_[size_++] = c;
      return;
    }
    if (heap_.empty()) heap_.assign(inline_.begin(), inline_.end());
    heap_.push_back(c);
    ++size_;
  }

  void pop() {
    --size_;
    if (!heap_.empty()) heap_.pop_back();
  }

  // Appends the field's code points without its leading and trailing spaces.
  void append_trimmed(std::string_view field) {
    const std::size_t start = size_;
    const auto length = static_cast<std::int32_t>(field.size());
    std::int32_t i = 0;
    while (i < length) {
      UChar32 c = static_cast<unsigned char>(field[std::size_t(i)]);
      if (c < 0x80) {
        ++i;
      } else {
        U8_NEXT(field.data(), i, length, c);
      }
      const char32_t cp = c < 0 ? kNoChar : static_cast<char32_t>(c);
      if (size_ == start && is_candle_space(cp)) continue;
      push(cp);
    }
    while (size_ > start && is_candle_space(at(size_ - 1))) pop();
  }

  std::array<char32_t, 40> inline_{};
  std::u32string heap_;
  std::size_t size_ = 0;
};

// The pieces of "%Y.%m.%d %H:%M", in order.
enum class Piece { year, dot, month, day, gap, hour, colon, minute };
constexpr std::array kPattern = {Piece::year, Piece::dot,  Piece::month, Piece::dot,   Piece::day,
                                 Piece::gap,  Piece::hour, Piece::colon, Piece::minute};

// Matches the whole text against kPattern. Each piece tries its alternatives
// in the order written and backtracks into the next one when the rest of the
// pattern fails, so the values found are those a regular expression finds.
class PatternMatch {
 public:
  explicit PatternMatch(const JoinedText& text) : text_(text) {}

  auto run() -> std::optional<CandleTime> {
    if (!match_from(0, 0)) return std::nullopt;
    return checked_time(values_[0], values_[2], values_[4], values_[6], values_[8]);
  }

 private:
  [[nodiscard]] auto at(std::size_t pos) const -> char32_t { return text_.at(pos); }

  static auto in_range(char32_t c, char low, char high) -> bool {
    return c >= char32_t(low) && c <= char32_t(high);
  }
  static auto value_of(char32_t ascii_digit_char) -> int { return int(ascii_digit_char - U'0'); }

  // Takes one alternative of piece `index`: `length` characters worth `value`.
  auto take(std::size_t index, std::size_t pos, std::size_t length, int value) -> bool {
    values_[index] = value;
    return match_from(index + 1, pos + length);
  }

  auto match_from(std::size_t index, std::size_t pos) -> bool {
    if (index == kPattern.size()) return pos == text_.size();
    const char32_t c0 = at(pos);
    const char32_t c1 = at(pos + 1);
    auto d1 = [&] { return decimal_digit_value(c1); };
    switch (kPattern[index]) {
      case Piece::year: {
        int year = 0;
        for (std::size_t k = 0; k < 4; ++k) {
          const int digit = decimal_digit_value(at(pos + k));
          if (digit < 0) return false;
          year = year * 10 + digit;
        }
        return take(index, pos, 4, year);
      }
      case Piece::dot: return c0 == U'.' && take(index, pos, 1, 0);
      case Piece::colon: return c0 == U':' && take(index, pos, 1, 0);
      case Piece::month:  // 1[0-2] | 0[1-9] | [1-9]
        return (c0 == U'1' && in_range(c1, '0', '2') && take(index, pos, 2, 10 + value_of(c1))) ||
               (c0 == U'0' && in_range(c1, '1', '9') && take(index, pos, 2, value_of(c1))) ||
               (in_range(c0, '1', '9') && take(index, pos, 1, value_of(c0)));
      case Piece::day:  // 3[01] | [12]\d | 0[1-9] | [1-9] | " "[1-9]
        return (c0 == U'3' && in_range(c1, '0', '1') && take(index, pos, 2, 30 + value_of(c1))) ||
               (in_range(c0, '1', '2') && d1() >= 0 &&
                take(index, pos, 2, value_of(c0) * 10 + d1())) ||
               (c0 == U'0' && in_range(c1, '1', '9') && take(index, pos, 2, value_of(c1))) ||
               (in_range(c0, '1', '9') && take(index, pos, 1, value_of(c0))) ||
               (c0 == U' ' && in_range(c1, '1', '9') && take(index, pos, 2, value_of(c1)));
      case Piece::gap: {  // one or more spaces, longest first
        std::size_t length = 0;
        while (is_candle_space(at(pos + length))) ++length;
        for (; length > 0; --length) {
          if (take(index, pos, length, 0)) return true;
        }
        return false;
      }
      case Piece::hour: {  // 2[0-3] | [01]\d | \d
        const int d0 = decimal_digit_value(c0);
        return (c0 == U'2' && in_range(c1, '0', '3') && take(index, pos, 2, 20 + value_of(c1))) ||
               (in_range(c0, '0', '1') && d1() >= 0 &&
                take(index, pos, 2, value_of(c0) * 10 + d1())) ||
               (d0 >= 0 && take(index, pos, 1, d0));
      }
      case Piece::minute: {  // [0-5]\d | \d
        const int d0 = decimal_digit_value(c0);
        return (in_range(c0, '0', '5') && d1() >= 0 &&
                take(index, pos, 2, value_of(c0) * 10 + d1())) ||
               (d0 >= 0 && take(index, pos, 1, d0));
      }
    }
    return false;
  }

  const JoinedText& text_;
  std::array<int, kPattern.size()> values_{};
};

}  // namespace

auto parse_candle_time(std::string_view date_field, std::string_view time_field)
    -> std::optional<CandleTime> {
  if (auto plain = parse_fixed_form(date_field, time_field)) return *plain;
  const JoinedText text(date_field, time_field);
  return PatternMatch(text).run();
}

// The remembered date's ten bytes compared as one word of eight and one of
// two: this runs for nearly every row.
auto CandleTimeReader::is_remembered_date(std::string_view date_field) const -> bool {
  if (date_field.size() != date_text_.size()) return false;
  std::uint64_t head = 0;
  std::uint64_t remembered_head = 0;
  std::memcpy(&head, date_field.data(), sizeof head);
  std::memcpy(&remembered_head, date_text_.data(), sizeof remembered_head);
  std::uint16_t tail = 0;
  std::uint16_t remembered_tail = 0;
  std::memcpy(&tail, date_field.data() + sizeof head, sizeof tail);
  std::memcpy(&remembered_tail, date_text_.data() + sizeof head, sizeof tail);
  return head == remembered_head && tail == remembered_tail;
}

// With a plain date and a plain time the two are read apart: the date alone
// decides year, month, day and whether the calendar has that day, the time
// alone hour and minute. So a date that made a timestamp once makes one with
// any plain time in range.
auto CandleTimeReader::parse(std::string_view date_field, std::string_view time_field)
    -> std::optional<CandleTime> {
  const bool plain_time = time_field.size() == 5 && time_field[2] == ':';
  if (has_date_ && plain_time && is_remembered_date(date_field)) {
    const int hour = ascii_number(time_field.data(), 2);
    const int minute = ascii_number(time_field.data() + 3, 2);
    if (hour < 0 || minute < 0) return parse_candle_time(date_field, time_field);
    if (hour > 23 || minute > 59) return std::nullopt;
    return CandleTime{date_.year, date_.month, date_.day, hour, minute};
  }
  const std::optional<CandleTime> time = parse_candle_time(date_field, time_field);
  if (time && plain_time && date_field.size() == date_text_.size() && date_field[4] == '.' &&
      date_field[7] == '.' && ascii_number(date_field.data(), 4) >= 0 &&
      ascii_number(date_field.data() + 5, 2) >= 0 && ascii_number(date_field.data() + 8, 2) >= 0 &&
      ascii_number(time_field.data(), 2) >= 0 && ascii_number(time_field.data() + 3, 2) >= 0) {
    std::copy(date_field.begin(), date_field.end(), date_text_.begin());
    date_ = *time;
    has_date_ = true;
  }
  return time;
}

// Days from and to the civil calendar after H. Hinnant's days_from_civil:
// exact for every year the candle format allows.
namespace {

auto days_from_civil(std::int64_t y, unsigned m, unsigned d) -> std::int64_t {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

auto floor_div(std::int64_t a, std::int64_t b) -> std::int64_t {
  const std::int64_t quotient = a / b;
  return a % b != 0 && (a < 0) != (b < 0) ? quotient - 1 : quotient;
}

}  // namespace

auto minutes_since_epoch(const CandleTime& time) -> EpochMinutes {
  return days_from_civil(time.year, unsigned(time.month), unsigned(time.day)) * 1440 +
         time.hour * std::int64_t{60} + time.minute;
}

auto time_from_minutes(EpochMinutes minutes) -> CandleTime {
  const std::int64_t days = floor_div(minutes, 1440);
  const std::int64_t in_day = minutes - days * 1440;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return CandleTime{int(y), int(m), int(d), int(in_day / 60), int(in_day % 60)};
}

}  // namespace talvorin
