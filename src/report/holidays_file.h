// The file of --holidays, read whole before the merge: only a regular file,
// of at most kHolidaysFileLimit bytes (a device or a FIFO would never end,
// and no calendar's holidays come near it), so that reading it can neither
// wait nor fill memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/merge_error.h"

namespace talvorin::report {

inline constexpr std::size_t kHolidaysFileLimit = std::size_t(1) << 20;

// What rules out `path` before anything is read: "not a regular file" or
// "larger than 1 MiB"; nothing when it may be read, or when it cannot be
// looked at (reading it then says why).
auto holidays_file_problem(const std::string& path) -> std::optional<std::string>;

// Adds the days of the file at `path` to `days` (see read_holidays); the
// error names the file.
auto read_holidays_file(const std::string& path, std::vector<std::int64_t>& days)
    -> std::optional<MergeError>;

}  // namespace talvorin::report
