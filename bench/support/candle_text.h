// Candle text in memory for the micro-benchmarks: the same shape as the files
// of generate_candles (1-minute candles, 5-decimal prices, CR LF), so that a
// micro-benchmark measures what the merge meets on disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin::bench {

// `rows` consecutive 1-minute candles, each record ended by CR LF.
auto candle_text(std::size_t rows) -> std::string;

// The records of `text` without their line ends.
auto candle_lines(std::string_view text) -> std::vector<std::string_view>;

}  // namespace talvorin::bench
