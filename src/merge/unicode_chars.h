// The two character classes the candle timestamp is built from: decimal
// digits (any Unicode Nd character, at its digit value) and white space.
// ASCII is answered inline; other characters go to ICU.
#pragma once

namespace talvorin {

namespace detail {
auto non_ascii_digit_value(char32_t c) -> int;
auto is_non_ascii_space(char32_t c) -> bool;
}  // namespace detail

// The digit value 0 to 9 of a decimal digit (general category Nd), or -1.
inline auto decimal_digit_value(char32_t c) -> int {
  if (c < 0x80) return (c >= '0' && c <= '9') ? int(c - '0') : -1;
  return detail::non_ascii_digit_value(c);
}

// True for the characters trimmed from the timestamp fields and matched by its
// gap: the Unicode White_Space property, plus the information separators
// U+001C to U+001F.
inline auto is_candle_space(char32_t c) -> bool {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return detail::is_non_ascii_space(c);
}

}  // namespace talvorin
