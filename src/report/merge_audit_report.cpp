// See merge_audit_report.h.
#include "report/merge_audit_report.h"

#include <algorithm>

#include "engine/merge_row.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"
#include "merge/export_profiles.h"
#include "report/cut_text.h"

namespace talvorin::report {

namespace {

constexpr std::size_t kTextChars = 200;  // of a skipped record's text in the report

}  // namespace

auto skip_reason_text(const SkippedRecord& record, std::string_view zone) -> std::string {
  if (record.reason == SkipReason::nonexistent_time) {
    return "time " + quoted_cut(record.fields[1]) + " does not exist in " + std::string(zone) +
           " (clocks go forward)";
  }
  if (record.reason == SkipReason::out_of_range)
    return "the time in " + std::string(zone) + " falls outside years 0001 to 9999 when shifted";
  if (record.reason == SkipReason::too_few_fields) {
    const std::size_t n = record.fields.size();
    return std::to_string(n) + (n == 1 ? " field" : " fields") + ", fewer than 7";
  }
  if (record.layout != nullptr) {
    // The time columns as written, joined by the file's separator.
    // Where the columns are mapped, the time stands in their fields.
    const CandleColumns& mapped = record.layout->columns;
    const std::size_t date = mapped.mapped ? mapped.of(CandleColumn::time) : 0;
    const std::size_t clock = mapped.mapped ? mapped.of(CandleColumn::clock) : 1;
    std::string columns(record.fields[date]);
    if (record.layout->time_columns() == 2) {
      columns.push_back(record.layout->separator);
      columns.append(record.fields[clock]);
    }
    if (record.reason == SkipReason::off_minute)
      return quoted_cut(columns) + " is not on a whole minute";
    return quoted_cut(columns) + " is not " + layout_name(*record.layout);
  }
  const std::string_view date = record.fields[0];
  const std::string_view time = record.fields[1];
  if (!parse_candle_time(date, "0:00")) return "date " + quoted_cut(date) + " is not YYYY.MM.DD";
  return "time " + quoted_cut(time) + " is not HH:MM";
}

AuditCollector::AuditCollector(std::span<const std::string> inputs, bool rows_wanted)
    : inputs_(inputs.size()), rows_wanted_(rows_wanted), shifts_(inputs.size()) {
  for (std::size_t i = 0; i < inputs.size(); ++i) inputs_[i].path = inputs[i];
}

auto AuditCollector::open_conflicts(const std::string& path) -> std::optional<MergeError> {
  std::vector<std::string> paths;
  for (const InputAudit& input : inputs_) paths.push_back(input.path);
  conflicts_file_.emplace(paths);
  return conflicts_file_->open(path);
}

auto AuditCollector::commit_conflicts() -> std::optional<MergeError> {
  if (!conflicts_file_) return std::nullopt;
  if (conflicts_error_) return conflicts_error_;
  return conflicts_file_->commit();
}

auto AuditCollector::pairs() const -> std::vector<DuplicatePair> {
  std::vector<DuplicatePair> list;
  for (const auto& [key, pair] : rows_.pairs) list.push_back(pair);
  return list;
}

auto AuditCollector::pair_of(std::size_t kept_input, std::size_t dropped_input) -> DuplicatePair& {
  DuplicatePair*& last = rows_.last_pair;
  if (last == nullptr || last->kept_input != kept_input || last->dropped_input != dropped_input) {
    DuplicatePair& pair = rows_.pairs[{kept_input, dropped_input}];
    pair.kept_input = kept_input;
    pair.dropped_input = dropped_input;
    last = &pair;
  }
  return *last;
}

// Called on the thread that parses the input: it touches only the input's
// record counts, which the row events leave alone.
void AuditCollector::on_input_start(std::size_t input) {
  InputAudit& audit = inputs_[input];
  audit.bytes = 0;
  audit.records = 0;
  audit.skipped = {};
  audit.cited_skip_line = 0;
  audit.cited_skip_reason.clear();
  audit.header_skipped = false;
  audit.looked_past = 0;
  audit.skipped_runs.clear();
  audit.turn_line = 0;
  audit.newest_first = false;
}

void AuditCollector::on_skipped(std::size_t input, const SkippedRecord& record) {
  InputAudit& audit = inputs_[input];
  SkipTally& tally = audit.skipped[static_cast<std::size_t>(record.reason)];
  const bool first = tally.count++ == 0;
  const bool cited = audit.cited_skip_line == 0 || audit.header_skipped;
  if (record.looked_past) ++audit.looked_past;
  if (record.after_key != 0 && rows_wanted_) {
    audit.skipped_runs.add(to_minutes(time_of_key(record.after_key)),
                           [&] { return skip_reason_text(record, audit.zone); });
  }
  if (!first && !cited) return;
  const std::string reason = skip_reason_text(record, audit.zone);
  if (first) {
    tally.first_line = record.line;
    std::string text;
    append_candle_record(text, record.fields);
    tally.first_text = cut_text(text, kTextChars);
    tally.first_reason = reason;
  }
  if (cited) {
    audit.cited_skip_line = record.line;
    audit.cited_skip_reason = reason;
    audit.header_skipped =
        record.looked_past ||
        (record.line == 1 &&
         !std::ranges::any_of(record.fields.front(), [](char c) { return c >= '0' && c <= '9'; }));
  }
}

void AuditCollector::on_layout(std::size_t input, const CandleLayout& layout) {
  InputAudit& audit = inputs_[input];
  audit.layout = layout_name(layout);
  audit.layout_found = !layout.none_found;
  audit.profile = layout.profile < kExportProfiles.size()
                      ? std::string(kExportProfiles[layout.profile].name)
                      : std::string();
  const CandleColumns& columns = layout.columns;
  audit.columns = columns.mapped ? columns_name(columns) : std::string();
  static constexpr std::array<std::string_view, 4> kSources = {"position", "header", "given",
                                                               "profile"};
  audit.columns_source = columns.mapped ? kSources[std::size_t(columns.source)] : "";
  audit.header_columns.clear();
  if (columns.contradicted()) {
    CandleColumns header = columns;
    for (std::size_t i = 0; i < 4; ++i)
      header.at[std::size_t(CandleColumn::open) + i] = columns.header_prices[i];
    audit.header_columns = columns_name(header);
  }
}

void AuditCollector::on_turn(std::size_t input, std::uint64_t line, bool newest_first) {
  inputs_[input].turn_line = line;
  inputs_[input].newest_first = newest_first;
}

void AuditCollector::on_input_read(std::size_t input, std::uint64_t bytes, std::uint64_t records) {
  inputs_[input].bytes = bytes;
  inputs_[input].records = records;
  inputs_[input].skipped_runs.sort();
}

auto AuditCollector::minutes_of(std::uint64_t key) -> Minutes { return key_minutes_(key); }

void AuditCollector::count_checks(const MergeRow& row, unsigned checks) {
  if (checks == 0) return;
  InputRowsHeard& input = inputs_[row.input].rows;
  ++input.rows_failing_checks;
  add_failed_checks(input.row_checks, checks, row.line);
}

// The checks the last kept row failed, made the first time a row dropped as
// its repeat needs them where its input streams.
auto AuditCollector::checks_of_kept(const MergeRow& kept) -> unsigned {
  if (!rows_.kept_checks_made) {
    rows_.kept_checks = failed_row_checks_of_row(kept.text());
    rows_.kept_checks_made = true;
  }
  return rows_.kept_checks;
}

void AuditCollector::on_streams(std::size_t input) { inputs_[input].rows.streams = true; }

// On the thread that parses the input: every row is counted with its own
// checks and added to the input's series in the order the merge takes them,
// as on_take and drop do for the rows of an input that does not stream. A
// row dropped whose fields after the time equal the kept row's fails the
// same checks. The time of a key is worked out here apart from minutes_of,
// which is the merging thread's.
void AuditCollector::on_rows_read(std::size_t input, std::span<const MergeRow> rows) {
  InputRowsHeard& heard = inputs_[input].rows;
  KeyMinutes minutes;
  for (const MergeRow& row : rows) {
    heard.times.add(minutes(row.key));
    const unsigned checks = failed_row_checks_of_row(row.text());
    if (checks == 0) continue;
    ++heard.rows_failing_checks;
    add_failed_checks(heard.row_checks, checks, row.line);
  }
}

// The reference merge tells every row written, wanted or not.
void AuditCollector::on_take(const MergeRow& row) {
  if (!hears_taken()) return;
  const Minutes time = minutes_of(row.key);
  if (shown_ && output_repeats_) {
    shown_->offset_at(time);
    if (shown_->span().repeats(time)) ++rows_.repeated_rows;
  }
  shifts_.on_kept(time, row.input, row.text());
  if (!rows_wanted_) return;
  rows_.output.add(time);
  InputRowsHeard& input = inputs_[row.input].rows;
  ++input.kept;
  rows_.kept_checks_made = !input.streams;
  if (input.streams) return;
  input.times.add(time);
  rows_.kept_checks = failed_row_checks_of_row(row.text());
  count_checks(row, rows_.kept_checks);
}

// On clocks alone, most rows dropped are the same as the kept row and come
// past the sample: they are only counted, with no time worked out.
void AuditCollector::on_drop(const MergeRow& dropped, const MergeRow& kept) {
  if (clocks_only_) return add_shared_only(dropped, kept);
  drop(dropped, kept);
}

void AuditCollector::drop(const MergeRow& row, const MergeRow& kept) {
  if (!rows_wanted_) return add_shared_only(row, kept);
  const Minutes time = minutes_of(row.key);
  InputRowsHeard& input = inputs_[row.input].rows;
  ++input.dropped;
  if (!input.streams) input.times.add(time);
  DuplicatePair& pair = pair_of(kept.input, row.input);
  // Most duplicates are the same row twice: equal texts need no splitting.
  const bool shared = kept.input < row.input;
  const std::string_view kept_text = kept.text();
  const std::string_view row_text = row.text();
  std::string_view kept_after;
  std::string_view row_after;
  if (row_text != kept_text) {
    kept_after = fields_after_time(kept_text);
    row_after = fields_after_time(row_text);
  }
  if (kept_after == row_after) {
    ++rows_.kinds[0];
    ++pair.counts[0];
    if (!input.streams) count_checks(row, checks_of_kept(kept));
    // Past the sample, a shared row is only counted: no splitting.
    if (shared && ClockShifts::samples(input.shared)) {
      const RowFields fields = split_row(row_text);
      add_shared(row.input, time, fields, fields);
    } else if (shared) {
      ++input.shared;
    }
    return;
  }
  const RowFields kept_fields = split_after_time(kept_after);
  const RowFields row_fields = split_after_time(row_after);
  if (!input.streams) count_checks(row, failed_row_checks(row_after));
  const DuplicateComparison comparison = compare_rows(kept_fields, row_fields, price_tolerance_);
  if (shared) {
    add_shared(row.input, time, row_fields, kept_fields);
    if (comparison.kind == DuplicateKind::conflicting) {
      ++input.shared_conflicting;
      if (comparison.differs == Differs::prices) ++input.shared_prices_differ;
    }
  }
  const auto kind = static_cast<std::size_t>(comparison.kind);
  ++rows_.kinds[kind];
  ++pair.counts[kind];
  if (comparison.max_price_diff && *comparison.max_price_diff > pair.max_price_diff) {
    pair.max_price_diff = *comparison.max_price_diff;
  }
  if (comparison.kind != DuplicateKind::conflicting) return;
  ++rows_.differs[static_cast<std::size_t>(comparison.differs)];
  if (rows_.conflicts.size() < kListedConflicts) {
    rows_.conflicts.push_back({time, kept.input, kept.line, row.input, row.line, comparison.differs,
                               comparison.max_price_diff});
  }
  if (rows_.conflict_times.size() < kConflictTicks) rows_.conflict_times.push_back(time);
  if (conflicts_file_ && !conflicts_error_) {
    // The output's time, as the output and the report show it.
    const CandleTime written =
        shown_text_ ? from_minutes(shown_minutes(time)) : time_of_key(row.key);
    conflicts_file_->write(AuditRow{kept.input, kept.line, written, kept_text}, kept_fields,
                           AuditRow{row.input, row.line, written, row_text}, row_fields,
                           comparison);
  }
}

void AuditCollector::on_restart() {
  for (InputAudit& input : inputs_) input.rows = {};
  rows_ = {};
  shifts_.start_over();
  // The conflicts written so far are forgotten; the file stays open.
  if (conflicts_file_ && !conflicts_error_) {
    conflicts_error_ = conflicts_file_->start_over();
  }
}

void AuditCollector::set_clocks(const MergeClocks& clocks) {
  for (std::size_t i = 0; i < inputs_.size() && i < clocks.inputs.size(); ++i)
    inputs_[i].zone = clocks.inputs[i].name();
  shown_.emplace(clocks.output);
  shown_text_.emplace(clocks.output);
  clocks_only_ = !rows_wanted_;
  // A clock that keeps one offset for all time never repeats an hour.
  const OffsetSpan always = clocks.output.span_at(0);
  output_repeats_ = always.from != -kNoTransition || always.until != kNoTransition;
}

auto AuditCollector::shown_minutes(Minutes instant) const -> Minutes {
  return shown_text_ ? instant + shown_text_->offset_at(instant) : instant;
}

auto AuditCollector::time_text(Minutes instant) const -> std::string {
  return iso_text(shown_minutes(instant));
}

// For the warnings on clocks alone: a row at a minute an earlier input holds
// is counted, compared as numbers only where the texts differ, and sampled;
// a conflict is counted in its pair too, with its largest difference.
void AuditCollector::add_shared_only(const MergeRow& row, const MergeRow& kept) {
  if (!clocks_only_ || kept.input >= row.input) return;
  InputRowsHeard& input = inputs_[row.input].rows;
  // Past the sample, most shared rows are the same row twice, or differ in
  // volume alone (two sources of one instrument): neither is split nor are
  // its prices read, which differ by 0 and move no largest difference.
  const bool sampled = ClockShifts::samples(input.shared);
  if (!sampled && row.bytes == kept.bytes) {
    ++input.shared;
    return;
  }
  const std::string_view kept_after = fields_after_time(kept.text());
  const std::string_view row_after = fields_after_time(row.text());
  if (!sampled) {
    if (const auto conflict = conflict_beside_equal_prices(kept_after, row_after)) {
      ++input.shared;
      if (*conflict) count_shared_conflict(kept.input, row.input, Differs::volume);
      return;
    }
  }
  const RowFields kept_fields = split_after_time(kept_after);
  const RowFields row_fields = split_after_time(row_after);
  add_shared(row.input, minutes_of(row.key), row_fields, kept_fields);
  if (kept_after == row_after) return;
  const DuplicateComparison comparison = compare_rows(kept_fields, row_fields, price_tolerance_);
  if (comparison.kind != DuplicateKind::conflicting) return;
  DuplicatePair& pair = count_shared_conflict(kept.input, row.input, comparison.differs);
  if (comparison.max_price_diff && *comparison.max_price_diff > pair.max_price_diff)
    pair.max_price_diff = *comparison.max_price_diff;
}

auto AuditCollector::count_shared_conflict(std::size_t kept_input, std::size_t input,
                                           Differs differs) -> DuplicatePair& {
  ++inputs_[input].rows.shared_conflicting;
  if (differs == Differs::prices) ++inputs_[input].rows.shared_prices_differ;
  DuplicatePair& pair = pair_of(kept_input, input);
  ++pair.counts[static_cast<std::size_t>(DuplicateKind::conflicting)];
  return pair;
}

void AuditCollector::add_shared(std::size_t input, Minutes time, const RowFields& row,
                                const RowFields& kept) {
  shifts_.add_shared(input, inputs_[input].rows.shared++, time, row, kept);
}

void AuditCollector::suggest_shifts() {
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    InputRowsHeard& input = inputs_[i].rows;
    input.suggested_shift = shifts_.suggest(i, input.shared, input.shared_conflicting);
  }
}

auto gather_facts(const AuditCollector& audit, const std::string& output_path,
                  const MergeSummary& summary, const MarketCalendar& calendar) -> MergeFacts {
  std::vector<const SkippedRuns*> skipped;
  for (const InputAudit& input : audit.inputs()) skipped.push_back(&input.skipped_runs);
  const Minutes step = audit.output().step();
  const TimeZone* shown = audit.output_zone() ? &audit.output_zone()->zone() : nullptr;
  return {audit,   output_path,
          summary, calendar,
          step,    GapList(audit.output(), step, calendar, std::move(skipped), shown)};
}

}  // namespace talvorin::report
