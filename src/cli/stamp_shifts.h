// --stamped-at close: each such input's rows are moved back by its
// timeframe, told before the merge from the file's first rows (FirstLook),
// so that a bar stamped at its close stands at its open as the other inputs'
// do. An input whose timeframe cannot be told (fewer than
// InputSteps::kFewestSteps steps in its first rows), is longer than a day, or
// that cannot be read twice (standard input, a pipe) is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_arguments.h"

namespace talvorin::cli {

struct StampShifts {
  std::vector<std::int64_t> minutes;  // by queue position (MergeOptions::shifts); empty: none
  std::string refusal;  // the first input refused, as the usage error; empty for none
};

auto stamp_shifts(const CliArguments& args) -> StampShifts;

}  // namespace talvorin::cli
