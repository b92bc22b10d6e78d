// What talvorin-merge tells beyond the merged file: the warnings, and the
// --report, --conflicts and --coverage files ("-" or another name of
// standard output: written there, checked as a file is). Nothing is written unless the
// merge succeeds; each file appears complete or not at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_arguments.h"
#include "engine/merge_engine.h"
#include "report/merge_audit_report.h"

namespace talvorin::cli {

class MergeExtras {
 public:
  explicit MergeExtras(const CliArguments& args);

  // Reads the holidays file and starts the conflicts file, before the merge,
  // so a file that cannot be read or written stops the run before any work.
  [[nodiscard]] auto start() -> std::optional<MergeError>;
  // Listens to the merge.
  auto audit() -> MergeAudit* { return &audit_; }

  // After a successful merge: writes the report, conflicts and coverage files.
  [[nodiscard]] auto finish(const MergeSummary& summary) -> std::optional<MergeError>;
  // The summary and the layouts read, for standard output or, when a file
  // goes there, standard error; nothing when quiet or when the JSON report
  // went to standard output in its place.
  [[nodiscard]] auto standard_output(const std::string& summary_text) const -> std::string;
  // Whether --report, --conflicts or --coverage writes to standard output.
  [[nodiscard]] auto reports_to_standard_output() const -> bool;
  // The warning lines for standard error; none when quiet.
  [[nodiscard]] auto warnings() const -> std::string;
  // Whether the merge gave any warning, printed or not.
  [[nodiscard]] auto warned() const -> bool { return !warning_lines().empty(); }

 private:
  [[nodiscard]] auto warning_lines() const -> std::vector<std::string>;

  const CliArguments& args_;
  report::MarketCalendar calendar_;  // with the days of --holidays
  report::AuditCollector audit_;
  std::vector<std::string> header_warnings_;  // looked for before the merge
};

}  // namespace talvorin::cli
