// See cut_text.h.
#include "report/cut_text.h"

namespace talvorin::report {

// Continuation bytes of UTF-8 are not counted, so the cut falls just before a character: "aéb" cut
// to 2 gives "aé", three bytes.
auto cut_text(std::string_view text, std::size_t chars) -> std::string_view {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == chars)
      return text.substr(0, i);
  }
  return text;
}

auto quoted_cut(std::string_view value) -> std::string {
  const std::string_view shown = cut_text(value, kQuotedChars);
  // The ellipsis comes on top of kQuotedChars, and only when something was cut.
  return "\"" + std::string(shown) + (shown.size() < value.size() ? "…\"" : "\"");
}

}  // namespace talvorin::report
