// Names and messages made safe for a terminal: controls as octal, invisible
// characters by their code, everything else as it is.
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvorin::cli {
namespace {

// Each row pairs raw UTF-8 input with the exact text expected back, so characters that must stay
// are checked beside those that must be escaped.
TEST(TerminalText, EscapesControlsAndInvisibleCharacters) {
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", "a.csv", "a.csv"},
      {"letters stay", "Z\u00FCrich \u20AC", "Z\u00FCrich \u20AC"},
      {"line end", "a\nb", "a\\012b"},
      {"escape", "\x1b[2J", "\\033[2J"},
      {"C1 control", "a\u0085b", "a\\302\\205b"},
      {"backslash", "a\\b", "a\\\\b"},
      {"ill-formed byte", "a\xFF", "a\\377"},
      {"byte-order mark in a date", "date \"\uFEFF2024.01.02\" is not YYYY.MM.DD",
       "date \"\\uFEFF2024.01.02\" is not YYYY.MM.DD"},
      {"zero-width space", "1\u200B2", "1\\u200B2"},
      {"right-to-left override", "a\u202Evsc.exe", "a\\u202Evsc.exe"},
      {"line separator", "a\u2028b", "a\\u2028b"},
      {"soft hyphen", "a\u00ADb", "a\\u00ADb"},
      {"tag beyond U+FFFF", "a\U000E0041", "a\\U000E0041"},
      {"variation selector stays", "\u2764\uFE0F", "\u2764\uFE0F"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every failing row by its name.
  for (const Case& c : cases) EXPECT_EQ(escape_controls(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace talvorin::cli
