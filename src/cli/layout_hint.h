// What an input that gave no row in the layout it was read in would read
// as: its first records looked at the way --layout auto looks at them, so
// that "0 of N records used" can name the layout and the option that reads
// the file, rather than only the reason the first record failed.
#pragma once

#include <string>

namespace talvorin::cli {

// "it reads as YYYY-MM-DD HH:MM:SS: use --layout auto" (or a profile's name
// before the layout), or empty when the start of the regular file at `path`
// reads in no layout but the default one, or cannot be read.
auto layout_hint(const std::string& path) -> std::string;

}  // namespace talvorin::cli
