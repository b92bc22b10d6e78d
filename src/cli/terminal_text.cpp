// See terminal_text.h.
#include "cli/terminal_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdio>

namespace talvorin::cli {

namespace {

// The length of the well-formed UTF-8 sequence that begins `text`, or 0.
auto sequence_length(std::string_view text) -> std::size_t {
  // `text` must not be empty, since the lead byte is read unchecked; the loop in escape_controls()
  // sees to that.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the second byte
  // C0 and C1 could only begin over-long forms, so the two-byte leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // no over-long forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The size is compared first, so that a sequence cut off at the end of `text` is refused before
  // byte(1) is read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The character of a well-formed sequence.
auto code_point(std::string_view sequence) -> UChar32 {
  UChar32 c = 0;
  std::int32_t at = 0;
  U8_NEXT_UNSAFE(reinterpret_cast<const std::uint8_t*>(sequence.data()), at, c);
  return c;
}

void append_octal(std::string& out, unsigned char byte) {
  out += '\\';
  // The top two bits, then three and three: 0x0A gives 0, 1 and 2, so "\012".
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// Characters that show as nothing, or move the text around it: a
// byte-order mark inside a field, zero-width spaces, direction marks and
// overrides, line and paragraph separators. Variation selectors, which only
// choose how the character before them looks, are left as they are.
auto is_invisible(UChar32 c) -> bool {
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return false;
  return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0 ||
         u_charType(c) == U_FORMAT_CHAR || c == 0x2028 || c == 0x2029;
}

// Backslash, "u" and four hex digits; beyond U+FFFF, "U" and eight.
void append_code_point(std::string& out, UChar32 c) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), c > 0xFFFF ? "\\U%08X" : "\\u%04X",
                static_cast<unsigned>(c));
  out += text.data();
}

}  // namespace

auto escape_controls(std::string_view text) -> std::string {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = sequence_length(text);
    const bool c1_control =
        length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
    if (length == 0 || lead < 0x20 || lead == 0x7F || c1_control) {
      if (length == 0) length = 1;
      for (std::size_t i = 0; i < length; ++i)
        append_octal(out, static_cast<unsigned char>(text[i]));
    } else if (lead == '\\') {
      out += "\\\\";
    } else if (length > 1 && is_invisible(code_point(text.substr(0, length)))) {
      append_code_point(out, code_point(text.substr(0, length)));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace talvorin::cli
