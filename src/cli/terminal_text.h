// Text from outside (file names, and messages that hold them) made safe to
// print: a name may hold control characters or escape sequences that a
// terminal would otherwise carry out.
#pragma once

#include <string>
#include <string_view>

namespace talvorin::cli {

// `text` with every control character (C0, DEL and the C1 range U+0080 to
// U+009F) and every byte that is not part of well-formed UTF-8 written as a
// backslash and three octal digits, as `ls --escape` writes them ("a\012b" for
// a line end), and each backslash doubled so that the form reads back
// unambiguously. Characters that show as nothing or turn the text around
// them (U+FEFF, zero-width spaces, direction marks and overrides) are written
// as a backslash, "u" and four hex digits (U+FEFF as backslash-uFEFF, beyond
// U+FFFF a "U" and eight digits). Other characters, non-ASCII
// letters included, stay as they are.
auto escape_controls(std::string_view text) -> std::string;

}  // namespace talvorin::cli
