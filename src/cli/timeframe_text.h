// What talvorin-merge says of timeframes: each input's, in the summary when
// they differ, the warning on a merge of different ones, and the bars
// --timeframe wrote.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/minute_time.h"
#include "timeframe/bar_counts.h"

namespace talvorin::cli {

// "h1.csv holds 60-minute bars", a line each, when the inputs' timeframes
// (minutes by input, 0 where none was found) are not all one; else nothing.
auto timeframes_text(std::span<const std::string> paths, std::span<const report::Minutes> steps)
    -> std::string;

// A warning line for each input whose timeframe is not the one most inputs
// hold: "Warning: h1.csv holds 60-minute bars, the other inputs 1-minute;
// see --timeframe".
auto timeframe_warnings(std::span<const std::string> paths, std::span<const report::Minutes> steps)
    -> std::vector<std::string>;

// "Bars: 1,234 of 1h (3 incomplete)".
auto bars_text(const timeframe::BarCounts& counts, std::string_view timeframe) -> std::string;

}  // namespace talvorin::cli
