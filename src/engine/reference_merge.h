// The merge done the obvious way: every accepted row held in memory, sorted
// stably by timestamp, the first row of each timestamp written. It is the
// reference the fast engine is checked against, and it tells an audit about
// every record.
//
// With clocks (MergeOptions::clocks) each row's local time is turned into an
// instant by asking its input's zone (InputClock::place_by_reference), rows
// are sorted and deduplicated by instant, and a row on a clock other than the
// output's is written with the output's date and time ("YYYY.MM.DD,HH:MM"),
// the rest of it as read. A time the clock skips is a skipped record; in an
// hour the clock repeats, a row's pass follows the way the file runs: oldest
// first, the second once the file has gone back in time within that hour;
// newest first, the second until it has gone forward within it.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "engine/merge_engine.h"

namespace talvorin {

auto run_reference_merge(std::span<const std::string> inputs, const std::string& output,
                         MergeObserver& observer, const MergeOptions& options)
    -> std::optional<MergeError>;

}  // namespace talvorin
