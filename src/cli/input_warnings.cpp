// See input_warnings.h.
#include "cli/input_warnings.h"

#include <cstdio>

#include "merge/count_format.h"

namespace talvorin::cli {

auto printable(std::string_view text) -> std::string {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080 to U+009F, encoded C2 80 to C2 9F.
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80;
    if (c < 0x20 || c == 0x7F || c1) {
      const unsigned value = c1 ? static_cast<unsigned char>(text[++i]) : c;
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", value);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out;
}

auto input_warnings(const std::vector<InputAudit>& inputs) -> std::vector<std::string> {
  std::vector<std::string> lines;
  for (const InputAudit& input : inputs) {
    if (input.records == 0) continue;
    const std::uint64_t skipped = input.skipped_total();
    const bool none_used = input.accepted() == 0;
    // A record skipped on line 1 is the first of its reason.
    const bool line_one_skipped = input.skipped[0].first_line == 1 || input.skipped[1].first_line == 1;
    const std::uint64_t later = skipped - (line_one_skipped ? 1 : 0);
    if (!none_used && later * 100 <= input.records) continue;
    std::string line = "talvorin-merge: warning: " + printable(input.path) + ": ";
    if (none_used) {
      line += "0 of " + format_count(input.records) + " records used";
    } else {
      line += format_count(skipped) + " of " + format_count(input.records) + " records skipped";
    }
    line += " (line " + std::to_string(input.cited_skip_line) + ": " + printable(input.cited_skip_reason) + ")\n";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace talvorin::cli
