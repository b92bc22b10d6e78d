// What talvorin-merge tells beyond the merged file: the warnings, and the
// --report, --conflicts and --coverage files ("-" or another name of
// standard output: written there, checked as a file is). Each file is started
// before the merge, so a folder that is not there stops the run before any
// work, and committed into the thread's OutputBatch (main), which puts them in
// place with the output only when all are complete.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_arguments.h"
#include "engine/merge_engine.h"
#include "io/output_file.h"
#include "report/merge_audit_report.h"
#include "timeframe/bar_builder.h"
#include "timeframe/input_steps.h"

namespace talvorin::cli {

class MergeExtras {
 public:
  explicit MergeExtras(const CliArguments& args);

  // Reads the holidays file and starts the conflicts, report and coverage
  // files, before the merge, so a file that cannot be read or written stops
  // the run before any work.
  [[nodiscard]] auto start() -> std::optional<MergeError>;
  // Listens to the merge.
  auto audit() -> MergeAudit* {
    return steps_audit_ ? static_cast<MergeAudit*>(&*steps_audit_) : &audit_;
  }
  // Gathers the merged rows into bars in the writer's place (--timeframe),
  // from start() on; null without.
  auto stage() -> RowStage* { return bars_ ? &*bars_ : nullptr; }
  // Takes each input's first keys, for the timeframes where the rows are not
  // followed; null when they are.
  auto first_keys() -> FirstKeys* { return steps_ ? nullptr : &first_keys_; }
  // Whether the merge failed with `error` because an input's timeframe
  // cannot make --timeframe's bars (a usage error: exit 2).
  [[nodiscard]] auto refused(const MergeError& error) const -> bool {
    return refusal_ && refusal_->message == error.message;
  }

  // After a successful merge: writes the report, conflicts and coverage files
  // and commits them.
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
  [[nodiscard]] auto timeframe_refusal() -> std::optional<MergeError>;
  [[nodiscard]] auto refusal_of_steps() const -> std::optional<MergeError>;
  [[nodiscard]] auto input_timeframes() const -> std::vector<report::Minutes>;

  const CliArguments& args_;
  report::MarketCalendar calendar_;  // with the days of --holidays
  report::AuditCollector audit_;
  std::vector<std::string> header_warnings_;  // looked for before the merge
  OutputFile report_file_;
  OutputFile coverage_file_;
  // Each input's timeframe, heard with the reports or --timeframe.
  std::optional<timeframe::InputSteps> steps_;
  std::optional<timeframe::StepsAudit> steps_audit_;
  std::optional<timeframe::BarBuilder> bars_;
  std::optional<MergeError> refusal_;  // the last one found
  // Without steps_: each input's timeframe from its first rows (finish).
  FirstKeys first_keys_;
  std::vector<report::Minutes> first_steps_;
};

}  // namespace talvorin::cli
