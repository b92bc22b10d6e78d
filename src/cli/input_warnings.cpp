// See input_warnings.h.
#include "cli/input_warnings.h"

#include "cli/terminal_text.h"
#include "merge/count_format.h"

namespace talvorin::cli {

auto input_warnings(const std::vector<report::InputAudit>& inputs) -> std::vector<std::string> {
  std::vector<std::string> lines;
  for (const report::InputAudit& input : inputs) {
    const std::string start = "talvorin-merge: warning: " + escape_controls(input.path) + ": ";
    if (input.records == 0) {
      lines.push_back(start + "no records\n");
      continue;
    }
    const std::uint64_t skipped = input.skipped_total();
    const bool none_used = input.accepted() == 0;
    // A record skipped on line 1 is the first of its reason.
    const bool line_one_skipped =
        input.skipped[0].first_line == 1 || input.skipped[1].first_line == 1;
    const std::uint64_t later = skipped - (line_one_skipped ? 1 : 0);
    if (!none_used && later == 0) continue;
    std::string line = start;
    if (none_used) {
      line += "0 of " + format_count(input.records) + " records used";
    } else {
      line += format_count(skipped) + " of " + format_count(input.records) + " records skipped";
    }
    line += " (line " + std::to_string(input.cited_skip_line) + ": " +
            escape_controls(input.cited_skip_reason) + ")\n";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace talvorin::cli
