// The reference twin of BarBuilder: every merged row in memory, each given
// the label of its bar worked out from scratch with the session's clock (the
// window's index on its wall clock, the trading day, its week or its month),
// rows of one label grouped, and each bar's window found by walking the
// clock a minute at a time. Slow and plain, for tests and the fuzzer.
#pragma once

#include <span>
#include <string>

#include "report/minute_time.h"
#include "timeframe/bar_counts.h"
#include "timeframe/session_clock.h"

namespace talvorin::timeframe {

struct ReferenceRow {
  Minutes instant = 0;
  std::string text;  // output form without the line end
};

struct ReferenceBars {
  std::string bytes;  // the output
  BarCounts counts;
};

// `rows` in ascending instants, one per instant, as the merge keeps them.
auto reference_bars(std::span<const ReferenceRow> rows, const SessionSettings& settings,
                    bool complete_only) -> ReferenceBars;

}  // namespace talvorin::timeframe
