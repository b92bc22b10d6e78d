// See clock_warnings.h.
#include "cli/clock_warnings.h"

#include <optional>
#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "text/count_format.h"

namespace talvorin::cli {

namespace {

// An input every row of which at a minute of an earlier input conflicted,
// some by their prices, with no shift found to explain it: the earlier inputs
// it overlaps, and the largest difference of prices; nothing otherwise.
// Prices that agree on every shared minute show the clock and the instrument
// the same: a second source counts its own volume.
auto all_dropped_warning(const report::AuditCollector& audit, std::size_t input)
    -> std::optional<std::string> {
  const report::InputAudit& dropped = audit.inputs()[input];
  const report::InputRowsHeard& rows = dropped.rows;
  if (rows.suggested_shift || rows.shared < report::kFewestShared ||
      rows.shared_conflicting != rows.shared || rows.shared_prices_differ == 0)
    return std::nullopt;
  std::vector<std::string> kept;
  report::DecimalNumber largest;
  for (const report::DuplicatePair& pair : audit.pairs()) {
    if (pair.dropped_input != input || pair.kept_input >= input) continue;
    kept.push_back(escape_controls(audit.inputs()[pair.kept_input].path));
    if (pair.max_price_diff > largest) largest = pair.max_price_diff;
  }
  std::string names;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) names += i + 1 == kept.size() ? " and " : ", ";
    names += kept[i];
  }
  return escape_controls(dropped.path) + ": all " + format_count(rows.shared) +
         " of its rows that overlap " + names + " were dropped as conflicting" +
         (largest.is_zero() ? "" : " (prices differ by up to " + largest.text() + ")") +
         "; check the instrument and the clock\n";
}

}  // namespace

auto shift_text(report::Minutes minutes) -> std::string {
  // The sign is taken off first because -30 / 60 is 0, which would lose the minus.
  const report::Minutes size = minutes < 0 ? -minutes : minutes;
  std::string text = minutes < 0 ? "-" : "+";
  text += std::to_string(size / 60);
  // Half hours become a decimal and other remainders follow a colon: 120 gives "+2 h", -330 gives
  // "-5.5 h" and 345 gives "+5:45 h".
  if (size % 60 != 0) text += size % 60 == 30 ? ".5" : ":" + std::to_string(size % 60);
  return text + " h";
}

auto clock_warnings(const report::AuditCollector& audit, const std::string& output)
    -> std::vector<std::string> {
  std::vector<std::string> lines;
  const std::string start = "talvorin-merge: warning: ";
  for (std::size_t i = 0; i < audit.inputs().size(); ++i) {
    const report::InputAudit& input = audit.inputs()[i];
    if (auto line = all_dropped_warning(audit, i)) lines.push_back(start + *line);
    if (!input.rows.suggested_shift) continue;
    lines.push_back(start + escape_controls(input.path) + ": " +
                    std::to_string(input.rows.shared_conflicting * 100 / input.rows.shared) +
                    " % of its " + format_count(input.rows.shared) +
                    " minutes shared with earlier files conflict; it agrees with the other "
                    "inputs when shifted by " +
                    shift_text(*input.rows.suggested_shift) + "; give its clock with --zone-of\n");
  }
  if (audit.repeated_rows() > 0 && audit.output_zone()) {
    const std::uint64_t rows = audit.repeated_rows();
    lines.push_back(start + escape_controls(output) + ": " + format_count(rows) +
                    (rows == 1 ? " row falls" : " rows fall") + " in an hour that " +
                    escape_controls(audit.output_zone()->zone().name()) +
                    " shows twice (clocks go back), so read back its times are ambiguous; "
                    "--output-zone UTC avoids it\n");
  }
  return lines;
}

}  // namespace talvorin::cli
