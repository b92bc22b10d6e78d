// See candle_text.h.
#include "support/candle_text.h"

#include <cstdint>
#include <cstdio>

namespace talvorin::bench {

auto candle_text(std::size_t rows) -> std::string {
  std::string text;
  // A row takes at most 55 bytes while prices keep one digit before the point, so the text grows
  // without reallocating.
  text.reserve(rows * 56);
  std::uint64_t state = 1;
  int price = 110000;
  char line[96];
  for (std::size_t i = 0; i < rows; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top five bits give 0 to 31, so a step lies between -16 and 15.
    const int step = int(state >> 59) - 16;
    const int open = price;
    price += step;
    const std::size_t minute = i % 1440;
    // Stopping at day 28 keeps every date valid in any month; row 40320 starts 2010.02.01, and
    // timestamps repeat after 483840 rows.
    const std::size_t day = 1 + (i / 1440) % 28;
    const std::size_t month = 1 + (i / 1440 / 28) % 12;
    const int length = std::snprintf(
        line, sizeof line, "2010.%02zu.%02zu,%02zu:%02zu,%d.%05d,%d.%05d,%d.%05d,%d.%05d,%d\r\n",
        month, day, minute / 60, minute % 60, open / 100000, open % 100000, (open + 9) / 100000,
        (open + 9) % 100000, (price - 7) / 100000, (price - 7) % 100000, price / 100000,
        price % 100000, int(state >> 52) + 1);
    text.append(line, std::size_t(length));
  }
  return text;
}

// The views point into the caller's characters, which must outlive them.
auto candle_lines(std::string_view text) -> std::vector<std::string_view> {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    lines.push_back(text.substr(0, end));
    // A last record without CR LF is kept whole, and the loop then ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
  }
  return lines;
}

}  // namespace talvorin::bench
