// The warnings talvorin-merge prints after the summary, one line per input
// that needs a look: no records at all, records but no row used, or any
// record skipped but one on line 1 that may be a header (its fields 1 and 2
// no date and time). Each names the first skipped record that is not a
// header on line 1, and why it was skipped. Then, for an input whose rows
// were followed (any report asked for), one line when rows failed the row
// checks, naming the first one's line; and for an input read on a clock, one
// line when its rows changed direction (InputClock::turn).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "report/merge_audit_report.h"

namespace talvorin::cli {

// Each line begins "talvorin-merge: warning: " and ends with a line end.
// `hints`, by input, may say what an input that gave no row reads as
// (layout_hint.h); it follows that input's "0 of N records used".
auto input_warnings(const std::vector<report::InputAudit>& inputs,
                    std::span<const std::string> hints = {}) -> std::vector<std::string>;
}  // namespace talvorin::cli
