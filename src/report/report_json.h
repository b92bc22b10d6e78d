// The --report of talvorin-merge: the whole story of a merge as JSON, in the
// shape docs/merge-report.md describes ("format": "talvorin-merge-report/2").
#pragma once

#include <string>

#include "report/merge_audit_report.h"
#include "report/timeframe_facts.h"

namespace talvorin::report {

inline constexpr const char* kReportFormat = "talvorin-merge-report/2";

// The report, indented by two spaces, ended by a line end.
auto report_json(const MergeFacts& facts) -> std::string;
// The same with each input's timeframe (inputs[].timeframe) and, with
// --timeframe, the "timeframe" section.
auto report_json(const MergeFacts& facts, const TimeframeReport& timeframes) -> std::string;

}  // namespace talvorin::report
