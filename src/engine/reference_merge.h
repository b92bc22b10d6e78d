// The merge done the obvious way: every accepted row held in memory, sorted
// stably by timestamp, the first row of each timestamp written. It is the
// reference the fast engine is checked against, and it tells an audit about
// every record.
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
