// Counts as the user reads them: decimal digits with a comma between groups of
// three, counted from the right ("1,234,567"). Independent of the C locale.
#pragma once

#include <cstdint>
#include <string>

namespace talvorin {

// Returns `count` in decimal with comma-separated groups of three digits.
auto format_count(std::uint64_t count) -> std::string;

}  // namespace talvorin
