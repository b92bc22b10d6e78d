// What --timeframe did, for the report's "timeframe" section, and each
// input's timeframe for its inputs[].timeframe: worked out in the timeframe
// layer above, told here as plain facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/minute_time.h"

namespace talvorin::report {

struct TimeframeFacts {
  std::string name;  // "1h"
  std::string session_start;  // "17:00 America/New_York"
  std::uint64_t bars = 0;  // written
  std::uint64_t incomplete = 0;
  bool incomplete_left_out = false;  // --complete-bars
  std::vector<Minutes> first_incomplete;  // the bars' times on the output's clock
  std::uint64_t volumes_not_numbers = 0;  // bars written with an empty volume
};

struct TimeframeReport {
  std::vector<Minutes> input_timeframes;  // minutes by input, 0: none found; empty: not heard
  std::optional<TimeframeFacts> timeframe;  // with --timeframe
};

}  // namespace talvorin::report
