// See input_warnings.h.
#include "cli/input_warnings.h"

#include "cli/terminal_text.h"
#include "text/count_format.h"

namespace talvorin::cli {

namespace {

// The records an input skipped, when they need a look; empty when not.
auto skip_warning(const report::InputAudit& input) -> std::string {
  if (input.records == 0) return "no records";
  const std::uint64_t skipped = input.skipped_total();
  const bool none_used = input.accepted() == 0;
  // A record skipped on line 1 is the first of its reason.
  const bool line_one_skipped =
      input.skipped[0].first_line == 1 || input.skipped[1].first_line == 1;
  const std::uint64_t later = skipped - (line_one_skipped ? 1 : 0);
  if (!none_used && later == 0) return {};
  std::string text =
      none_used ? "0 of " + format_count(input.records) + " records used"
                : format_count(skipped) + " of " + format_count(input.records) + " records skipped";
  return text + " (line " + std::to_string(input.cited_skip_line) + ": " +
         escape_controls(input.cited_skip_reason) + ")";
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

auto input_warnings(const std::vector<report::InputAudit>& inputs) -> std::vector<std::string> {
  std::vector<std::string> lines;
  for (const report::InputAudit& input : inputs) {
    for (const std::string& warning : {skip_warning(input), checks_warning(input)}) {
      if (warning.empty()) continue;
      lines.push_back("talvorin-merge: warning: " + escape_controls(input.path) + ": " + warning +
                      "\n");
    }
  }
  return lines;
}

}  // namespace talvorin::cli
