// The warnings talvorin-merge prints about clocks: an input whose minutes
// shared with earlier inputs mostly conflict but agree far better once
// shifted by whole or half hours (a source on another clock), an input whose
// every such minute conflicts and no shift explains (another instrument, or
// a clock further off), and an output whose clock repeats an hour that holds
// rows (its times read back are ambiguous).
#pragma once

#include <string>
#include <vector>

#include "report/merge_audit_report.h"

namespace talvorin::cli {

// Each line begins "talvorin-merge: warning: " and ends with a line end.
auto clock_warnings(const report::AuditCollector& audit, const std::string& output)
    -> std::vector<std::string>;

// A shift in minutes as a signed number of hours: "+2 h", "-5.5 h".
auto shift_text(report::Minutes minutes) -> std::string;

}  // namespace talvorin::cli
