// See input_warnings.h.
#include "cli/input_warnings.h"

#include "cli/terminal_text.h"
#include "text/count_format.h"

namespace talvorin::cli {

namespace {

// Whether a record skipped for `reason` may be a header: one whose fields 1
// and 2 are no date and time at all (or that has too few fields to hold a
// row). One whose date and time were read, and then found off the minute,
// skipped by the clock or shifted out of the years, is a row: on line 1 it
// is warned of as on any other line.
constexpr auto may_be_header(SkipReason reason) -> bool {
  switch (reason) {
    case SkipReason::too_few_fields:
    case SkipReason::bad_datetime: return true;
    case SkipReason::off_minute:
    case SkipReason::nonexistent_time:
    case SkipReason::out_of_range: return false;
  }
  return false;
}

// The records an input skipped, when they need a look; empty when not.
auto skip_warning(const report::InputAudit& input) -> std::string {
  if (input.records == 0) return "no records";
  const std::uint64_t skipped = input.skipped_total();
  const bool none_used = input.accepted() == 0;
  // A record skipped on line 1 is the first of its reason: passed over when
  // it may be a header, whatever the reason.
  bool header_skipped = false;
  for (std::size_t reason = 0; reason < kSkipReasons; ++reason) {
    header_skipped = header_skipped || (input.skipped[reason].first_line == 1 &&
                                        may_be_header(static_cast<SkipReason>(reason)));
  }
  // Or the preamble and header that auto read past, line 1 among them.
  const std::uint64_t passed = input.looked_past > 0 ? input.looked_past : header_skipped ? 1 : 0;
  const std::uint64_t later = skipped - passed;
  if (!none_used && later == 0) return {};
  std::string text =
      none_used ? "0 of " + format_count(input.records) + " records used"
                : format_count(skipped) + " of " + format_count(input.records) + " records skipped";
  // Auto found no layout: no reason of the default layout's is the cause.
  if (!input.layout_found) return text + " (no layout found)";
  return text + " (line " + std::to_string(input.cited_skip_line) + ": " +
         escape_controls(input.cited_skip_reason) + ")";
}

// An input on a clock whose rows changed direction: the hour its clock
// repeats is told apart by the way the rows ran first.
auto turn_warning(const report::InputAudit& input) -> std::string {
  if (input.turn_line == 0) return {};
  const char* first = input.newest_first ? "newest first" : "oldest first";
  const char* then = input.newest_first ? "oldest first" : "newest first";
  return std::string("its rows run ") + first + " up to line " + std::to_string(input.turn_line) +
         ", then " + then + "; a repeated hour (clocks go back) is read " + first + " throughout";
}

// The rows that failed the row checks, naming the first one's line and what
// it failed; empty when none did.
auto checks_warning(const report::InputAudit& input) -> std::string {
  if (input.rows.rows_failing_checks == 0) return {};
  std::uint64_t first = 0;
  for (const report::RowCheckTally& tally : input.rows.row_checks) {
    if (tally.count() > 0 && (first == 0 || tally.lines()[0] < first)) first = tally.lines()[0];
  }
  std::string failed;
  for (std::size_t i = 0; i < report::kRowChecks; ++i) {
    const report::RowCheckTally& tally = input.rows.row_checks[i];
    if (tally.count() == 0 || tally.lines()[0] != first) continue;
    failed += (failed.empty() ? "" : ", ") + std::string(report::kRowCheckWords[i]);
  }
  const std::uint64_t rows = input.rows.rows_failing_checks;
  return format_count(rows) + (rows == 1 ? " row fails" : " rows fail") + " the row checks (line " +
         std::to_string(first) + ": " + failed + ")";
}

}  // namespace

auto input_warnings(const std::vector<report::InputAudit>& inputs,
                    std::span<const std::string> hints) -> std::vector<std::string> {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const report::InputAudit& input = inputs[i];
    std::string skipped = skip_warning(input);
    if (!skipped.empty() && i < hints.size() && !hints[i].empty()) skipped += "; " + hints[i];
    for (const std::string& warning : {skipped, checks_warning(input), turn_warning(input)}) {
      if (warning.empty()) continue;
      lines.push_back("talvorin-merge: warning: " + escape_controls(input.path) + ": " + warning +
                      "\n");
    }
  }
  return lines;
}

}  // namespace talvorin::cli
