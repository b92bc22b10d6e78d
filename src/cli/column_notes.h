// What talvorin-merge says of an input's columns: the summary's line on how
// each input was read (layout, profile, columns, or that auto found no
// layout, with the first record), and two warnings: a header whose prices
// its rows contradicted (auto used the order the rows pass the checks in),
// and a header that names the columns in another order than an input read
// by position (looked at before the merge; rows are read by position still,
// so that every output stays as it was).
#pragma once

#include <string>
#include <vector>

#include "cli/cli_arguments.h"
#include "report/merge_audit_report.h"

namespace talvorin::cli {

// A line per input, when the inputs were not all read alike by position in
// one layout; empty otherwise.
auto reading_lines(const std::vector<report::InputAudit>& inputs) -> std::string;

// The warnings on headers whose prices the rows contradicted.
auto contradicted_header_warnings(const std::vector<report::InputAudit>& inputs)
    -> std::vector<std::string>;

// The warnings on inputs read by position (neither auto, a profile nor
// --columns) whose first record is a header that orders the columns
// otherwise. Reads the start of each such input that is a regular file.
auto positional_header_warnings(const CliArguments& args) -> std::vector<std::string>;

}  // namespace talvorin::cli
