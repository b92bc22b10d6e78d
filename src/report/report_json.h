// The --report of talvorin-merge: the whole story of a merge as JSON, in the
// shape docs/merge-report.md describes ("format": "talvorin-merge-report/2").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "report/merge_audit_report.h"
#include "report/timeframe_facts.h"

namespace talvorin::report {

inline constexpr const char* kReportFormat = "talvorin-merge-report/2";

// Takes the report's text a piece at a time; an error ends the writing.
using TextSink = std::function<std::optional<MergeError>(std::string_view)>;

// The report, indented by two spaces, ended by a line end, given to `sink` a
// piece at a time: the list of gaps is made as it is written and never held
// whole. Fails when the sink does, or when the reports' temporary file
// cannot be read back, and when memory runs out (named after the output).
auto write_report_json(const MergeFacts& facts, const TextSink& sink) -> std::optional<MergeError>;
// The same with each input's timeframe (inputs[].timeframe) and, with
// --timeframe, the "timeframe" section.
auto write_report_json(const MergeFacts& facts, const TimeframeReport& timeframes,
                       const TextSink& sink) -> std::optional<MergeError>;

// The whole report as one text (empty when the temporary file fails).
auto report_json(const MergeFacts& facts) -> std::string;
// The same with each input's timeframe (inputs[].timeframe) and, with
// --timeframe, the "timeframe" section.
auto report_json(const MergeFacts& facts, const TimeframeReport& timeframes) -> std::string;

}  // namespace talvorin::report
