// Counts with comma groups of three digits.
#include "text/count_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace talvorin {
namespace {

// Checks format_count at both ends of the 64-bit range and on each side of the first comma: 999
// stays whole, 1000 becomes 1,000, and 12345 has a leading group of two digits.
TEST(FormatCount, GroupsDigitsInThreesFromTheRight) {
  struct Case {
    std::uint64_t count;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_count(c.count), c.expected) << c.count;
}

}  // namespace
}  // namespace talvorin
