// The warnings talvorin-merge prints after the summary, one line per input
// that needs a look: no records at all, records but no row used, or any
// record after line 1 skipped (line 1 may well be a header). Each names the
// first skipped record that is not a header on line 1, and why it was skipped.
// Then, for an input whose rows were followed (any report asked for), one
// line when rows failed the row checks, naming the first one's line.
#pragma once

#include <string>
#include <vector>

#include "report/merge_audit_report.h"

namespace talvorin::cli {

// Each line begins "talvorin-merge: warning: " and ends with a line end.
auto input_warnings(const std::vector<report::InputAudit>& inputs) -> std::vector<std::string>;
}  // namespace talvorin::cli
