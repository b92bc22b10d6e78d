// Decimal digits and white space, with ASCII answered without a table lookup
// in ICU.
#include "merge/unicode_chars.h"

#include <unicode/uchar.h>

namespace talvorin {

auto decimal_digit_value(char32_t c) -> int {
  if (c < 0x80) return (c >= '0' && c <= '9') ? int(c - '0') : -1;
  const auto cp = static_cast<UChar32>(c);
  if (c > 0x10FFFF || u_charType(cp) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(cp);
}

auto is_candle_space(char32_t c) -> bool {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

}  // namespace talvorin
