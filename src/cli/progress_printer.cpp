// See merge_report.h.
#include "cli/progress_printer.h"

#include "cli/terminal_text.h"
#include "text/count_format.h"

namespace talvorin::cli {

void ProgressPrinter::on_file(std::size_t index, std::size_t count, std::string_view path) {
  // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "[" + std::string.
  std::string line = "[";
  line += std::to_string(index + 1);
  line += '/';
  line += std::to_string(count);
  line += "] Reading ";
  line += escape_controls(path);
  line += '\n';
  print_progress(line);
}

void ProgressPrinter::on_phase(MergePhase phase) {
  switch (phase) {
    case MergePhase::sorting: print_progress("Sorting by datetime\n"); break;
    case MergePhase::deduplicating: print_progress("Removing duplicates\n"); break;
    case MergePhase::writing: print_progress("Writing output file\n"); break;
  }
}

auto ProgressPrinter::summary_text() const -> std::string {
  return "Rows loaded : " + format_count(summary_.loaded) + "\n" +
         "Duplicates  : " + format_count(summary_.dupes) + "\n" +
         "Final rows  : " + format_count(summary_.merged) + "\n";
}

void ProgressPrinter::print_progress(const std::string& line) {
  if (progress_ != nullptr) std::fwrite(line.data(), 1, line.size(), progress_);
}

}  // namespace talvorin::cli
