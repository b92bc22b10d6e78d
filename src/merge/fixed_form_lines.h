// The reader's fast path for fixed-form lines: a candle file is nearly all lines of
// ASCII with no double quote, ended by CR LF or LF, that start with a date and
// a time in the fixed form. Such a line needs neither the record splitter's
// state machine, nor UTF-8 validation, nor the timestamp pattern; the scanner
// (candle_scanner.cpp) takes it here and leaves every other line to them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "merge/byte_masks.h"
#include "merge/candle_time.h"

namespace talvorin {

// Fixed-form lines with more fields than this are left to the general way.
inline constexpr std::size_t kMaxFixedFormFields = 32;

// What makes a line plain or not, for the 64 bytes of `text` at `base` (bytes
// past its end count as zeros): bit i for byte base + i. Declared here for
// take_fixed_form_lines only.
struct FixedFormMasks {
  std::uint64_t line_ends = 0;  // LF
  std::uint64_t commas = 0;
  // A double quote, a byte of 0x80 or above, or a CR that is not right
  // before an LF (also one at the start of the next 64 bytes).
  std::uint64_t faults = 0;
};

// The last 64 bytes of a text whose size is not a multiple of 64 are copied
// out with zeros after them, which mark nothing.
inline auto fixed_form_masks(std::string_view text, std::size_t base) -> FixedFormMasks {
  const char* p = text.data() + base;
  char tail[64];
  if (text.size() - base < sizeof tail) [[unlikely]] {
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, p, text.size() - base);
    p = tail;
  }
  namespace bm = byte_masks;
  // Double quotes and bytes of 0x80 or above in one mask.
  const auto [line_ends, crs, commas, others] =
      bm::block64<bm::kLineFeed, bm::kCarriageReturn, bm::kComma, bm::kQuote | bm::kHigh>(p);
  const bool lf_next = base + 64 < text.size() && text[base + 64] == '\n';
  const std::uint64_t cr_lf = (line_ends >> 1) | (std::uint64_t(lf_next ? 1 : 0) << 63);
  return FixedFormMasks{line_ends, commas, others | (crs & ~cr_lf)};
}

// Which of a line's fields take_fixed_form_lines cuts out: all of them, or only
// the date and time (fields 1 and 2), the others only counted.
enum class FixedFormFields { all, time };

namespace fixed_form_detail {

// The fields of the line being walked, cut out as its commas are found: the
// first `kKept` kept, the others only counted.
template <FixedFormFields kCut>
struct FieldCuts {
  static constexpr std::size_t kKept = kCut == FixedFormFields::all ? kMaxFixedFormFields : 2;

  void start(std::size_t line) {
    count = 0;
    field = line;
  }
  // The fields ended by the commas marked in `commas`, bit i for byte base + i.
  void cut(const char* data, std::uint64_t commas, std::size_t base) {
    for (; commas != 0 && count < kKept; commas &= commas - 1) {
      const std::size_t at = base + std::size_t(std::countr_zero(commas));
      fields[count++] = std::string_view(data + field, at - field);
      field = at + 1;
    }
    // A few each time: without POPCNT in the baseline, std::popcount is a call.
    for (; commas != 0; commas &= commas - 1) ++count;
  }
  // The last field, which ends at `end`.
  void close(const char* data, std::size_t end) {
    if (count < kKept) fields[count] = std::string_view(data + field, end - field);
    ++count;
  }
  // The line and its fields to `take`.
  template <class Take>
  auto hand_over(Take& take, std::string_view line) const -> bool {
    if constexpr (kCut == FixedFormFields::all) {
      return take(line, std::span<const std::string_view>(fields.data(), count));
    } else {
      return take(line, std::span<const std::string_view>(fields.data(), kKept), count);
    }
  }

  std::array<std::string_view, kKept> fields;
  std::size_t count = 0;  // fields so far
  std::size_t field = 0;  // where the open one starts
};

}  // namespace fixed_form_detail

// Walks the fixed-form lines at the front of `text`, 64 bytes at a time from each
// line's start (SSE2 where there: one pass finds a usual line's end, commas
// and faults), and gives each to `take(line, fields)`: the line without its
// line end, and its fields as the record splitter cuts them. With
// FixedFormFields::time, `take(line, fields, count)` has only the first two of
// its `count` fields. It stops before the first line that is not plain, has
// no LF in `text`, is longer than `max_line` bytes, has more than
// kMaxFixedFormFields fields, or that `take` refuses (returns false). Returns the
// bytes of the lines taken, line ends included.
template <FixedFormFields kCut = FixedFormFields::all, class Take>
auto take_fixed_form_lines(std::string_view text, std::size_t max_line, Take&& take)
    -> std::size_t {
  fixed_form_detail::FieldCuts<kCut> cuts;
  const char* const data = text.data();
  std::size_t line = 0;  // where the open line starts
  while (line < text.size()) {
    cuts.start(line);
    for (std::size_t base = line;; base += 64) {
      if (base >= text.size() || base - line > max_line) return line;
      const FixedFormMasks m = fixed_form_masks(text, base);
      const std::uint64_t before_end =
          m.line_ends != 0 ? (m.line_ends & (0 - m.line_ends)) - 1 : ~std::uint64_t{0};
      if ((m.faults & before_end) != 0) return line;
      cuts.cut(data, m.commas & before_end, base);
      if (cuts.count >= kMaxFixedFormFields) return line;  // the line's end would make one more
      if (m.line_ends == 0) continue;
      const std::size_t lf = base + std::size_t(std::countr_zero(m.line_ends));
      const std::size_t end = lf > line && data[lf - 1] == '\r' ? lf - 1 : lf;
      if (lf - line > max_line) return line;
      cuts.close(data, end);
      if (!cuts.hand_over(take, std::string_view(data + line, end - line))) return line;
      line = lf + 1;
      break;
    }
  }
  return line;
}

// The timestamp of fields 1 and 2 when they are in the fixed form "DDDD.DD.DD"
// and "DD:DD" and make a valid time: parse_candle_time's answer for them. A
// file holds runs of one day, so a date is checked against the calendar once
// (by parse_candle_time) and then remembered as its ten bytes.
class FixedTimes {
 public:
  // nullopt when the fields are not of that form or not a valid time. Inline:
  // the time comes back in registers, not through memory.
  auto read(std::string_view date, std::string_view time) -> std::optional<CandleTime> {
    if (date.size() != 10 || time.size() != 5 || time[2] != ':') return std::nullopt;
    std::uint64_t head = 0;
    std::uint16_t tail = 0;
    std::memcpy(&head, date.data(), sizeof head);
    std::memcpy(&tail, date.data() + sizeof head, sizeof tail);
    if ((!has_date_ || head != date_head_ || tail != date_tail_) && !take_date(date, time))
      return std::nullopt;
    const int hour = two_digits(time.data());
    const int minute = two_digits(time.data() + 3);
    if (hour > 23 || minute > 59) return std::nullopt;
    return CandleTime{date_.year, date_.month, date_.day, hour, minute};
  }

 private:
  // Two ASCII digits at `p`; 100 or more when either is not a digit.
  static auto two_digits(const char* p) -> int {
    const int high = static_cast<unsigned char>(p[0] - '0');
    const int low = static_cast<unsigned char>(p[1] - '0');
    return high > 9 || low > 9 ? 100 : high * 10 + low;
  }
  // Checks a date not seen just before and remembers it.
  auto take_date(std::string_view date, std::string_view time) -> bool;

  std::uint64_t date_head_ = 0;  // bytes 0-7 of the remembered date
  std::uint16_t date_tail_ = 0;  // bytes 8-9
  bool has_date_ = false;
  CandleTime date_;
};

}  // namespace talvorin
