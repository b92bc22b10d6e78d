#include "tk/file_name_encoding.h"

#include <tcl.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace talvorin::tk {

namespace {

auto byte_at(const char* text, int i) -> unsigned { return static_cast<unsigned char>(text[i]); }

auto is_continuation(unsigned byte) -> bool { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `text` (no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when the bytes
// there are not one, -1 when the `left` bytes are the start of one.
auto sequence_length(const char* text, int left) -> int {
  const unsigned lead = byte_at(text, 0);
  int length = 0;
  unsigned low = 0x80;  // the range of the second byte, which rules out the
  unsigned high = 0xBF;  // overlong forms, the surrogates and beyond U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (i == left) return -1;
    const unsigned byte = byte_at(text, i);
    if (i == 1 ? byte < low || byte > high : !is_continuation(byte)) return 0;
  }
  return length;
}

// Appends the three-byte form of a code point of the Basic Multilingual Plane.
auto put3(char* out, unsigned code) -> char* {
  *out++ = static_cast<char>(0xE0 | (code >> 12));
  *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  *out++ = static_cast<char>(0x80 | (code & 0x3F));
  return out;
}

auto decode3(const char* text) -> unsigned {
  return ((byte_at(text, 0) & 0x0F) << 12) | ((byte_at(text, 1) & 0x3F) << 6) |
         (byte_at(text, 2) & 0x3F);
}

constexpr unsigned kEscapeBase = 0xDC00;  // a byte b >= 0x80 stands as U+DC00 + b
constexpr int kMaxStep = 3;  // TCL_UTF_MAX: the most bytes one step writes into Tcl's form
constexpr int kMaxNativeStep = 4;  // the most bytes one step writes in native form

// Native bytes to Tcl's internal form. Tcl 8.6 holds NUL as C0 80 and a
// character beyond the Basic Multilingual Plane as a surrogate pair; each
// byte that is not part of well-formed UTF-8 becomes its escape.
//
// Tcl's channels rely on the conventions of its own converters: a character
// is written while the output has gone no further than three bytes before
// the end of `dst`; with CHAR_LIMIT, characters are written while no more
// than the limit have been, and Tcl trims the surplus itself; each step
// writes one character of at most three bytes, so the second half of a
// surrogate pair waits in the conversion state for the next step or call.
auto to_tcl(ClientData /*client_data*/, const char* src, int src_len, int flags,
            Tcl_EncodingState* state, char* dst, int dst_len, int* src_read, int* dst_wrote,
            int* dst_chars) -> int {
  const int limit = (flags & TCL_ENCODING_CHAR_LIMIT) ? *dst_chars : INT_MAX;
  auto& pending = *reinterpret_cast<std::uintptr_t*>(state);  // a low surrogate, or 0
  if (flags & TCL_ENCODING_START) pending = 0;
  const std::ptrdiff_t last = dst_len - kMaxStep;  // the last offset a step may start at
  int result = TCL_OK;
  int i = 0;
  int chars = 0;
  char* out = dst;
  for (; (i < src_len || pending != 0) && chars <= limit; ++chars) {
    if (out - dst > last) {
      result = TCL_CONVERT_NOSPACE;
      break;
    }
    if (pending != 0) {
      out = put3(out, static_cast<unsigned>(pending));
      pending = 0;
      continue;
    }
    const unsigned lead = byte_at(src, i);
    if (lead == 0) {
      *out++ = static_cast<char>(0xC0);
      *out++ = static_cast<char>(0x80);
      ++i;
      continue;
    }
    int length = lead < 0x80 ? 1 : sequence_length(src + i, src_len - i);
    if (length < 0) {
      if (!(flags & TCL_ENCODING_END)) {
        result = TCL_CONVERT_MULTIBYTE;
        break;
      }
      length = 0;  // cut short by the end of the input: escape its bytes
    }
    if (length == 0) {
      out = put3(out, kEscapeBase + lead);
      ++i;
    } else if (length == 4) {
      const unsigned code = (((lead & 0x07) << 18) | ((byte_at(src, i + 1) & 0x3F) << 12) |
                             ((byte_at(src, i + 2) & 0x3F) << 6) | (byte_at(src, i + 3) & 0x3F)) -
                            0x10000;
      out = put3(out, 0xD800 + (code >> 10));
      pending = 0xDC00 + (code & 0x3FF);
      i += 4;
    } else {
      std::memcpy(out, src + i, static_cast<std::size_t>(length));
      out += length;
      i += length;
    }
  }
  *src_read = i;
  *dst_wrote = static_cast<int>(out - dst);
  *dst_chars = chars;
  return result;
}

// Tcl's internal form back to native bytes: the inverse of to_tcl. Anything
// to_tcl never writes (a lone surrogate other than an escape, a stray byte)
// is written as UTF-8 of the character Tcl takes it for.
auto from_tcl(ClientData /*client_data*/, const char* src, int src_len, int flags,
              Tcl_EncodingState* /*state*/, char* dst, int dst_len, int* src_read, int* dst_wrote,
              int* dst_chars) -> int {
  int result = TCL_OK;
  int i = 0;
  int chars = 0;
  char* out = dst;
  const std::ptrdiff_t last = dst_len - kMaxNativeStep;  // as in to_tcl
  while (i < src_len) {
    const unsigned lead = byte_at(src, i);
    const int left = src_len - i;
    int length = 1;
    unsigned code = lead;
    if (lead == 0xC0 && left >= 2 && byte_at(src, i + 1) == 0x80) {
      length = 2;
      code = 0;
    } else if (lead >= 0x80) {
      length = sequence_length(src + i, left);
      const bool surrogate = lead == 0xED && left >= 3 && byte_at(src, i + 1) >= 0xA0 &&
                             is_continuation(byte_at(src, i + 2));
      if (surrogate) {
        length = 3;
        code = decode3(src + i);
      } else if (length < 0 || (lead == 0xED && left < 3)) {
        if (!(flags & TCL_ENCODING_END)) {
          result = TCL_CONVERT_MULTIBYTE;
          break;
        }
        length = 1;
      } else if (length == 0) {
        length = 1;
      }
    }
    // A high surrogate followed by a low one is one character.
    const bool high = code >= 0xD800 && code <= 0xDBFF;
    if (high && left < 6 && !(flags & TCL_ENCODING_END)) {
      result = TCL_CONVERT_MULTIBYTE;
      break;
    }
    const unsigned next = high && left >= 6 && byte_at(src, i + 3) == 0xED &&
                                  byte_at(src, i + 4) >= 0xB0 && byte_at(src, i + 4) <= 0xBF &&
                                  is_continuation(byte_at(src, i + 5))
                              ? decode3(src + i + 3)
                              : 0;
    char buffer[4];
    int size = 0;
    if (next != 0) {
      const unsigned pair = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
      buffer[0] = static_cast<char>(0xF0 | (pair >> 18));
      buffer[1] = static_cast<char>(0x80 | ((pair >> 12) & 0x3F));
      buffer[2] = static_cast<char>(0x80 | ((pair >> 6) & 0x3F));
      buffer[3] = static_cast<char>(0x80 | (pair & 0x3F));
      size = 4;
      length = 6;
    } else if (code >= kEscapeBase + 0x80 && code <= kEscapeBase + 0xFF) {
      buffer[0] = static_cast<char>(code - kEscapeBase);
      size = 1;
    } else if (length > 1) {
      std::memcpy(buffer, src + i, static_cast<std::size_t>(length));
      size = length;
    } else if (lead >= 0x80) {  // a stray byte, which Tcl reads as that Latin-1 character
      buffer[0] = static_cast<char>(0xC0 | (lead >> 6));
      buffer[1] = static_cast<char>(0x80 | (lead & 0x3F));
      size = 2;
    } else {
      buffer[0] = static_cast<char>(lead);
      size = 1;
    }
    if (out - dst > last) {
      result = TCL_CONVERT_NOSPACE;
      break;
    }
    std::memcpy(out, buffer, static_cast<std::size_t>(size));
    out += size;
    i += length;
    ++chars;
  }
  *src_read = i;
  *dst_wrote = static_cast<int>(out - dst);
  *dst_chars = chars;
  return result;
}

// Whether the locale, as the environment names it, says UTF-8 or no character
// set at all (unset, C, POSIX): either way the names on the disk are taken to
// be UTF-8. Another character set is the user's choice and stays.
auto locale_says_utf8_or_nothing(const std::string& tcl_choice) -> bool {
  if (tcl_choice == "utf-8") return true;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string locale = value;
    return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
  }
  return true;
}

}  // namespace

void choose_file_name_encoding() {
  static_assert(sizeof(Tcl_EncodingState) >= sizeof(std::uintptr_t));
  static const Tcl_EncodingType type = {
      kFileNameEncoding, to_tcl, from_tcl, nullptr, nullptr, 1,
  };
  static const bool created = (Tcl_CreateEncoding(&type), true);
  (void)created;

  // What Tcl makes of the environment now, as it did at Tcl_FindExecutable.
  Tcl_DString name;
  Tcl_GetEncodingNameFromEnvironment(&name);
  const std::string tcl_choice = Tcl_DStringValue(&name);
  Tcl_DStringFree(&name);
  Tcl_SetSystemEncoding(
      nullptr, locale_says_utf8_or_nothing(tcl_choice) ? kFileNameEncoding : tcl_choice.c_str());
}

}  // namespace talvorin::tk
