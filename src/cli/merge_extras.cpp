// See merge_extras.h.
#include "cli/merge_extras.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "cli/clock_warnings.h"
#include "cli/column_notes.h"
#include "cli/input_warnings.h"
#include "cli/output_paths.h"
#include "cli/terminal_text.h"
#include "io/output_file.h"
#include "report/coverage_svg.h"
#include "report/holidays_file.h"
#include "report/report_json.h"

namespace talvorin::cli {

namespace {

// Standard output, under any of its names, is written as "/dev/stdout": held
// until complete, like a file, and every write checked.
auto write_whole(const std::string& path, const std::string& bytes) -> std::optional<MergeError> {
  OutputFile file;
  if (auto error = file.open(output_path(path))) return error;
  if (auto error = file.write(bytes)) return error;
  return file.commit();
}

}  // namespace

// The reports hear every row; with clocks alone the audit hears only what
// the warnings on clocks need.
MergeExtras::MergeExtras(const CliArguments& args)
    : args_(args),
      calendar_(args.calendar),
      audit_(args.inputs,
             !args.report.empty() || !args.conflicts.empty() || !args.coverage.empty()) {
  audit_.set_price_tolerance(args.price_tolerance);
  if (args.clocks) audit_.set_clocks(*args.clocks);
}

auto MergeExtras::start() -> std::optional<MergeError> {
  // Before the merge, which may replace an input (-o naming one).
  if (!args_.quiet || args_.strict) header_warnings_ = positional_header_warnings(args_);
  if (!args_.holidays.empty()) {
    if (auto error = report::read_holidays_file(args_.holidays, calendar_.holidays)) return error;
  }
  if (args_.conflicts.empty()) return std::nullopt;
  return audit_.open_conflicts(output_path(args_.conflicts));
}

auto MergeExtras::finish(const MergeSummary& summary) -> std::optional<MergeError> {
  audit_.suggest_shifts();
  if (args_.report.empty() && args_.coverage.empty() && args_.conflicts.empty())
    return std::nullopt;
  const report::MergeFacts facts = report::gather_facts(audit_, args_.output, summary, calendar_);
  if (!args_.report.empty()) {
    if (auto error = write_whole(args_.report, report::report_json(facts))) return error;
  }
  if (auto error = audit_.commit_conflicts()) return error;
  if (!args_.coverage.empty()) return write_whole(args_.coverage, report::coverage_svg(facts));
  return std::nullopt;
}

auto MergeExtras::reports_to_standard_output() const -> bool {
  return std::ranges::any_of(
      std::initializer_list<const std::string*>{&args_.report, &args_.conflicts, &args_.coverage},
      [](const std::string* path) { return !path->empty() && names_standard_output(*path); });
}

auto MergeExtras::standard_output(const std::string& summary_text) const -> std::string {
  // The JSON report on standard output stands in the summary's place.
  if (!args_.report.empty() && names_standard_output(args_.report)) return {};
  return args_.quiet ? std::string() : summary_text + reading_lines(audit_.inputs());
}

auto MergeExtras::warning_lines() const -> std::vector<std::string> {
  std::vector<std::string> lines = input_warnings(audit_.inputs());
  for (const std::string& line : header_warnings_) lines.push_back(line);
  for (std::string& line : contradicted_header_warnings(audit_.inputs()))
    lines.push_back(std::move(line));
  for (std::string& line : clock_warnings(audit_, args_.output)) lines.push_back(std::move(line));
  return lines;
}

auto MergeExtras::warnings() const -> std::string {
  if (args_.quiet) return {};
  std::string text;
  for (const std::string& line : warning_lines()) text += line;
  return text;
}

}  // namespace talvorin::cli
