// See merge_audit_report.h.
#include "report/merge_audit_report.h"

#include <algorithm>

#include "merge/candle_time.h"
#include "merge/candle_writer.h"

namespace talvorin::report {

namespace {

constexpr std::size_t kTextChars = 200;  // of a skipped record's text in the report
constexpr std::size_t kValueChars = 40;  // of a field quoted in a reason

// The first `chars` characters of UTF-8 `text`.
auto cut(std::string_view text, std::size_t chars) -> std::string_view {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == chars)
      return text.substr(0, i);
  }
  return text;
}

auto quoted(std::string_view value) -> std::string {
  const std::string_view shown = cut(value, kValueChars);
  return "\"" + std::string(shown) + (shown.size() < value.size() ? "…\"" : "\"");
}

}  // namespace

auto skip_reason_text(const SkippedRecord& record) -> std::string {
  if (record.reason == SkipReason::too_few_fields) {
    const std::size_t n = record.fields.size();
    return std::to_string(n) + (n == 1 ? " field" : " fields") + ", fewer than 7";
  }
  if (record.layout != nullptr) {
    // The time columns as written, joined by the file's separator.
    std::string columns(record.fields[0]);
    if (record.layout->time_columns() == 2) {
      columns.push_back(record.layout->separator);
      columns.append(record.fields[1]);
    }
    if (record.reason == SkipReason::off_minute)
      return quoted(columns) + " is not on a whole minute";
    return quoted(columns) + " is not " + layout_name(*record.layout);
  }
  const std::string_view date = record.fields[0];
  const std::string_view time = record.fields[1];
  if (!parse_candle_time(date, "0:00")) return "date " + quoted(date) + " is not YYYY.MM.DD";
  return "time " + quoted(time) + " is not HH:MM";
}

AuditCollector::AuditCollector(std::span<const std::string> inputs, bool rows_wanted)
    : inputs_(inputs.size()), rows_wanted_(rows_wanted) {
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
  for (const auto& [key, pair] : pairs_) list.push_back(pair);
  return list;
}

auto AuditCollector::pair_of(std::size_t kept_input, std::size_t dropped_input) -> DuplicatePair& {
  if (last_pair_ == nullptr || last_pair_->kept_input != kept_input ||
      last_pair_->dropped_input != dropped_input) {
    DuplicatePair& pair = pairs_[{kept_input, dropped_input}];
    pair.kept_input = kept_input;
    pair.dropped_input = dropped_input;
    last_pair_ = &pair;
  }
  return *last_pair_;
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
}

void AuditCollector::on_skipped(std::size_t input, const SkippedRecord& record) {
  InputAudit& audit = inputs_[input];
  SkipTally& tally = audit.skipped[static_cast<std::size_t>(record.reason)];
  const bool first = tally.count++ == 0;
  const bool cited =
      audit.cited_skip_line == 0 || (audit.header_skipped && audit.cited_skip_line == 1);
  if (!first && !cited) return;
  const std::string reason = skip_reason_text(record);
  if (first) {
    tally.first_line = record.line;
    std::string text;
    append_candle_record(text, record.fields);
    tally.first_text = cut(text, kTextChars);
    tally.first_reason = reason;
  }
  if (cited) {
    audit.cited_skip_line = record.line;
    audit.cited_skip_reason = reason;
    audit.header_skipped =
        record.line == 1 &&
        !std::ranges::any_of(record.fields.front(), [](char c) { return c >= '0' && c <= '9'; });
  }
}

void AuditCollector::on_layout(std::size_t input, const CandleLayout& layout) {
  inputs_[input].layout = layout_name(layout);
}

void AuditCollector::on_input_read(std::size_t input, std::uint64_t bytes, std::uint64_t records) {
  inputs_[input].bytes = bytes;
  inputs_[input].records = records;
}

auto AuditCollector::minutes_of(const CandleTime& time) -> Minutes {
  const std::uint64_t day = CandleTime{time.year, time.month, time.day, 0, 0}.key();
  if (day != day_key_) {
    day_key_ = day;
    day_start_ = to_minutes(CandleTime{time.year, time.month, time.day, 0, 0});
  }
  return day_start_ + time.hour * kMinutesPerHour + time.minute;
}

void AuditCollector::on_kept(const AuditRow& row) {
  if (!rows_wanted_) return;
  const Minutes time = minutes_of(row.time);
  output_.add(time);
  InputAudit& input = inputs_[row.input];
  ++input.kept;
  input.times.add(time);
}

void AuditCollector::on_dropped(const AuditRow& row, const AuditRow& kept) {
  if (!rows_wanted_) return;
  const Minutes time = minutes_of(row.time);
  InputAudit& input = inputs_[row.input];
  ++input.dropped;
  input.times.add(time);
  DuplicatePair& pair = pair_of(kept.input, row.input);
  // Most duplicates are the same row twice: equal texts need no splitting.
  if (row.text == kept.text || fields_after_time(row.text) == fields_after_time(kept.text)) {
    ++kinds_[0];
    ++pair.counts[0];
    return;
  }
  const RowFields kept_fields = split_row(kept.text);
  const RowFields row_fields = split_row(row.text);
  const DuplicateComparison comparison = compare_rows(kept_fields, row_fields, price_tolerance_);
  const auto kind = static_cast<std::size_t>(comparison.kind);
  ++kinds_[kind];
  ++pair.counts[kind];
  if (comparison.max_price_diff && *comparison.max_price_diff > pair.max_price_diff) {
    pair.max_price_diff = *comparison.max_price_diff;
  }
  if (comparison.kind != DuplicateKind::conflicting) return;
  ++differs_[static_cast<std::size_t>(comparison.differs)];
  if (conflicts_.size() < kListedConflicts) {
    conflicts_.push_back({time, kept.input, kept.line, row.input, row.line, comparison.differs,
                          comparison.max_price_diff});
  }
  if (conflict_times_.size() < kConflictTicks) conflict_times_.push_back(time);
  if (conflicts_file_ && !conflicts_error_) {
    conflicts_file_->write(kept, kept_fields, row, row_fields, comparison);
  }
}

void AuditCollector::on_restart() {
  for (InputAudit& input : inputs_) {
    input.kept = 0;
    input.dropped = 0;
    input.times = SeriesTrack{};
  }
  output_ = SeriesTrack{};
  kinds_ = {};
  differs_ = {};
  pairs_.clear();
  last_pair_ = nullptr;
  conflicts_.clear();
  conflict_times_.clear();
  // The conflicts written so far are forgotten; the file stays open.
  if (conflicts_file_ && !conflicts_error_) {
    conflicts_error_ = conflicts_file_->start_over();
  }
}

}  // namespace talvorin::report

namespace talvorin::report {

auto gather_facts(const AuditCollector& audit, const std::string& output_path,
                  const MergeSummary& summary, const MarketCalendar& calendar) -> MergeFacts {
  MergeFacts facts{audit, output_path, summary, calendar, audit.output().step(), {}};
  facts.gaps = find_gaps(audit.output().breaks(), facts.step, calendar);
  return facts;
}

}  // namespace talvorin::report
