// An input's timeframe told before the merge, from its first rows alone:
// --stamped-at close moves an input's rows back by its timeframe, which must
// be known before the first of them is merged. The scanner reads the first
// kRows accepted rows (kBytes at most) in the input's layout, and their steps
// are counted by InputSteps' rule, on the file's own clock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "merge/candle_layout.h"
#include "report/market_calendar.h"
#include "report/minute_time.h"

namespace talvorin::timeframe {

struct FirstLook {
  static constexpr std::size_t kRows = 4096;
  static constexpr std::size_t kBytes = std::size_t{4} << 20;

  // A regular file is looked at; standard input or a pipe, read once, is
  // not; nor a file that cannot be opened.
  enum class Seen { looked, once_only, not_opened };
  Seen seen = Seen::not_opened;
  report::Minutes step = 0;  // the timeframe found, in minutes; 0 for none
};

auto first_look(const std::string& path, const InputLayout& layout,
                const report::MarketCalendar& calendar) -> FirstLook;

}  // namespace talvorin::timeframe
