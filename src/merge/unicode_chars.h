// The two character classes the candle timestamp is built from: decimal
// digits (any Unicode Nd character, at its digit value) and white space.
#pragma once

namespace talvorin {

// The digit value 0 to 9 of a decimal digit (general category Nd), or -1.
auto decimal_digit_value(char32_t c) -> int;

// True for the characters trimmed from the timestamp fields and matched by its
// gap: the Unicode White_Space property, plus the information separators
// U+001C to U+001F.
auto is_candle_space(char32_t c) -> bool;

}  // namespace talvorin
