// Decimal digits and white space beyond ASCII, from ICU's character tables.
#include "merge/unicode_chars.h"

#include <unicode/uchar.h>

namespace talvorin::detail {

auto non_ascii_digit_value(char32_t c) -> int {
  const auto cp = static_cast<UChar32>(c);
  if (c > 0x10FFFF || u_charType(cp) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(cp);
}

auto is_non_ascii_space(char32_t c) -> bool {
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

}  // namespace talvorin::detail
