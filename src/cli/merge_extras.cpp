// See merge_extras.h.
#include "cli/merge_extras.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <new>
#include <sstream>

#include "cli/clock_warnings.h"
#include "cli/column_notes.h"
#include "cli/input_warnings.h"
#include "cli/layout_hint.h"
#include "cli/output_paths.h"
#include "cli/terminal_text.h"
#include "cli/timeframe_text.h"
#include "io/output_file.h"
#include "report/coverage_svg.h"
#include "report/holidays_file.h"
#include "report/report_json.h"

namespace talvorin::cli {

namespace {

// Standard output, under any of its names, is written as "/dev/stdout": held
// until complete, like a file, and every write checked.
auto open_file(OutputFile& file, const std::string& path) -> std::optional<MergeError> {
  if (path.empty()) return std::nullopt;
  return file.open(output_path(path));
}

auto write_whole(OutputFile& file, const std::string& bytes) -> std::optional<MergeError> {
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
  // Each input's timeframe is heard where the rows are followed anyway (the
  // reports) or needed (--timeframe); else from each input's first rows
  // (finish), which the plain merge does not notice.
  const bool reports = !args.report.empty() || !args.conflicts.empty() || !args.coverage.empty();
  if (!reports && !args.timeframe) return;
  steps_.emplace(args.inputs.size(), calendar_);
  // Without the reports, --timeframe's bar builder tells the kept rows on
  // its own thread, and the merge keeps the plain merge's pace.
  if (reports) steps_audit_.emplace(*steps_, &audit_);
}

auto MergeExtras::start() -> std::optional<MergeError> {
  // Before the merge, which may replace an input (-o naming one).
  if (!args_.quiet || args_.strict) header_warnings_ = positional_header_warnings(args_);
  if (!args_.holidays.empty()) {
    if (auto error = report::read_holidays_file(args_.holidays, calendar_.holidays)) return error;
  }
  if (args_.timeframe) {
    timeframe::SessionSettings settings{*args_.timeframe, calendar_,
                                        args_.clocks ? args_.clocks->output : TimeZone(),
                                        args_.session_start};
    bars_.emplace(settings, args_.complete_bars);
    bars_->check_at_finish([this] { return timeframe_refusal(); });
    if (!steps_audit_) bars_->tell_steps(&*steps_);
  }
  if (!args_.conflicts.empty()) {
    if (auto error = audit_.open_conflicts(output_path(args_.conflicts))) return error;
  }
  if (auto error = open_file(report_file_, args_.report)) return error;
  return open_file(coverage_file_, args_.coverage);
}

// An input whose bars do not divide --timeframe's, or are longer, cannot make
// them: the output is not put in place.
auto MergeExtras::timeframe_refusal() -> std::optional<MergeError> {
  refusal_ = refusal_of_steps();
  return refusal_;
}

auto MergeExtras::refusal_of_steps() const -> std::optional<MergeError> {
  const timeframe::Timeframe& tf = *args_.timeframe;
  for (std::size_t i = 0; i < steps_->size(); ++i) {
    const report::Minutes step = steps_->step(i);
    if (timeframe::step_fits(step, tf)) continue;
    const bool coarser = tf.span != timeframe::Span::month && step > tf.minutes;
    return MergeError{args_.inputs[i] + ": holds " + timeframe::step_words(step) + " bars, " +
                      (coarser ? "longer than" : "which do not divide") + " the " +
                      timeframe::bar_words(tf) + " bars of --timeframe " + std::string(tf.name)};
  }
  return std::nullopt;
}

auto MergeExtras::input_timeframes() const -> std::vector<report::Minutes> {
  if (!steps_) return first_steps_;
  std::vector<report::Minutes> steps;
  for (std::size_t i = 0; i < steps_->size(); ++i) steps.push_back(steps_->step(i));
  return steps;
}

auto MergeExtras::finish(const MergeSummary& summary) -> std::optional<MergeError> {
  // Every merge tells mixed timeframes: where the rows are not followed, from
  // each input's first rows.
  if (!steps_) first_steps_ = timeframe::steps_of_first_keys(first_keys_, calendar_);
  // Memory may run out making the reports too: a message, never an abort,
  // made before it may be needed.
  MergeError out_of_memory = MergeError::out_of_memory(args_.output, "making the reports");
  try {
    audit_.suggest_shifts();
    if (args_.report.empty() && args_.coverage.empty() && args_.conflicts.empty())
      return std::nullopt;
    const report::MergeFacts facts = report::gather_facts(audit_, args_.output, summary, calendar_);
    report::TimeframeReport timeframes{input_timeframes(), std::nullopt};
    if (bars_) {
      const timeframe::BarCounts& counts = bars_->counts();
      timeframes.timeframe = report::TimeframeFacts{std::string(args_.timeframe->name),
                                                    bars_->clock().start_text(),
                                                    counts.bars,
                                                    counts.incomplete,
                                                    counts.incomplete_left_out,
                                                    counts.first_incomplete,
                                                    counts.volumes_not_numbers};
    }
    if (!args_.report.empty()) {
      // Written a piece at a time: the list of gaps is never held whole.
      if (auto error = report::write_report_json(facts, timeframes, [this](std::string_view piece) {
            return report_file_.write(piece);
          }))
        return error;
      if (auto error = report_file_.commit()) return error;
    }
    if (auto error = audit_.commit_conflicts()) return error;
    if (!args_.coverage.empty()) return write_whole(coverage_file_, report::coverage_svg(facts));
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  }
}

auto MergeExtras::reports_to_standard_output() const -> bool {
  return std::ranges::any_of(
      std::initializer_list<const std::string*>{&args_.report, &args_.conflicts, &args_.coverage},
      [](const std::string* path) { return !path->empty() && names_standard_output(*path); });
}

auto MergeExtras::standard_output(const std::string& summary_text) const -> std::string {
  // The JSON report on standard output stands in the summary's place.
  if (!args_.report.empty() && names_standard_output(args_.report)) return {};
  if (args_.quiet) return {};
  std::string text = summary_text + reading_lines(audit_.inputs());
  text += timeframes_text(args_.inputs, input_timeframes());
  if (bars_) text += bars_text(bars_->counts(), args_.timeframe->name);
  return text;
}

auto MergeExtras::warning_lines() const -> std::vector<std::string> {
  // An input in a layout given that gave no row: what auto would read it as.
  const std::vector<report::InputAudit>& inputs = audit_.inputs();
  const std::vector<InputLayout> layouts = input_layouts(args_);
  const std::vector<TextEncoding> encodings = input_encodings(args_);
  std::vector<std::string> hints(inputs.size());
  for (std::size_t i = 0; i < inputs.size() && i < args_.inputs.size(); ++i) {
    const bool given = i >= layouts.size() || !layouts[i].automatic;
    const bool utf8 = i >= encodings.size() || encodings[i] == TextEncoding::utf8;
    if (inputs[i].records != 0 && inputs[i].accepted() == 0 && given && utf8)
      hints[i] = layout_hint(args_.inputs[i]);
  }
  std::vector<std::string> lines = input_warnings(inputs, hints);
  for (const std::string& line : header_warnings_) lines.push_back(line);
  for (std::string& line : contradicted_header_warnings(audit_.inputs()))
    lines.push_back(std::move(line));
  for (std::string& line : clock_warnings(audit_, args_.output)) lines.push_back(std::move(line));
  for (std::string& line : timeframe_warnings(args_.inputs, input_timeframes()))
    lines.push_back(std::move(line));
  return lines;
}

auto MergeExtras::warnings() const -> std::string {
  if (args_.quiet) return {};
  std::string text;
  for (const std::string& line : warning_lines()) text += line;
  return text;
}

}  // namespace talvorin::cli
