// See clock_warnings.h.
#include "cli/clock_warnings.h"

#include "cli/terminal_text.h"
#include "text/count_format.h"

namespace talvorin::cli {

auto shift_text(report::Minutes minutes) -> std::string {
  const report::Minutes size = minutes < 0 ? -minutes : minutes;
  std::string text = minutes < 0 ? "-" : "+";
  text += std::to_string(size / 60);
  if (size % 60 != 0) text += size % 60 == 30 ? ".5" : ":" + std::to_string(size % 60);
  return text + " h";
}

auto clock_warnings(const report::AuditCollector& audit, const std::string& output)
    -> std::vector<std::string> {
  std::vector<std::string> lines;
  const std::string start = "talvorin-merge: warning: ";
  for (const report::InputAudit& input : audit.inputs()) {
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
