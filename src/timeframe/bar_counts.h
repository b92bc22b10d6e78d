// What gathering bars did, for the report and the summary: the bars
// written, those built from fewer source bars than the calendar's open time
// holds for them, and the volumes that could not be summed.
#pragma once

#include <cstdint>
#include <vector>

#include "report/minute_time.h"

namespace talvorin::timeframe {

struct BarCounts {
  static constexpr std::size_t kListedIncomplete = 10;

  std::uint64_t rows = 0;  // merged rows gathered
  std::uint64_t bars = 0;  // bars written
  std::uint64_t incomplete = 0;  // bars built from fewer source bars than open time holds
  bool incomplete_left_out = false;  // --complete-bars: those were not written
  std::vector<report::Minutes> first_incomplete;  // their stamps, the first kListedIncomplete
  std::uint64_t volumes_not_numbers = 0;  // bars whose volume is empty: a term was no number
  report::Minutes step = 0;  // of the source rows, at the end

  friend auto operator==(const BarCounts&, const BarCounts&) -> bool = default;
};

}  // namespace talvorin::timeframe
