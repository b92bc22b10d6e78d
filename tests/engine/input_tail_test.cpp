// The check at an input's end: a last line without a line end, shorter than
// the line before it, whatever the blocks it came in.
#include "engine/input_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvorin {
namespace {

TEST(InputTail, LastLineCutShort) {
  struct Case {
    std::string name;
    std::string input;
    bool expected;
  };
  const std::string row = "2024.01.01,00:00,1.1,1.2,1.0,1.1,1234";
  // With one line only there is no line before it to measure against. Where the line before fills
  // kKept bytes by itself, it does not fit whole beside the last line, and no cut is reported.
  const std::vector<Case> cases = {
      {"ends with a line end", row + "\n" + row + "\n", false},
      {"ends with CR LF", row + "\r\n" + row + "\r\n", false},
      {"whole last line, no line end", row + "\n" + row, false},
      {"last field shorter", row + "\n" + "2024.01.01,00:01,1.1,1.2,1.0,1.1,12", true},
      {"fewer fields", row + "\r\n" + "2024.01.01,00:01,1.1,1.2", true},
      {"more fields", row + "\n" + row + ",x", false},
      {"last field longer", row + "\n" + row + "5", false},
      {"semicolons", "1;2;3;4567\n1;2;3;45", true},
      {"one line only", row.substr(0, 20), false},
      {"empty", "", false},
      {"blank lines before it", row + "\n\n\n" + "2024.01.01,00:01,1", true},
      {"line before beyond the tail", std::string(InputTail::kKept, 'x') + "\n" + "a,b", false},
  };
  for (const Case& c : cases) {
    // The last size is one more than the input, so the whole input arrives in a single call. The
    // empty input makes no call, and its tail is asked without having kept anything.
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, c.input.size() + 1}) {
      // A new tail for each block size, as it gathers state from one keep to the next.
      InputTail tail;
      for (std::size_t at = 0; at < c.input.size(); at += block)
        tail.keep(std::string_view(c.input).substr(at, block));
      EXPECT_EQ(tail.last_line_cut_short(), c.expected) << c.name << ", blocks of " << block;
    }
  }
}

}  // namespace
}  // namespace talvorin
