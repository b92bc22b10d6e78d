// See merge_audit_report.h.
#include "report/merge_audit_report.h"

#include <algorithm>

#include "merge/candle_time.h"
#include "merge/candle_writer.h"

namespace talvorin::report {

namespace {

constexpr std::size_t kTextChars = 200;  // of a skipped record's text in the report
constexpr std::size_t kValueChars = 40;  // of a field quoted in a reason
constexpr std::string_view kConflictsHeader =
    "timestamp,kept file,kept line,dropped file,dropped line,dropped row\r\n";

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

// One field of a row in output form from `at`: past its closing quote when
// it is quoted, up to the comma that ends it or the end.
auto field_end(std::string_view text, std::size_t at) -> std::size_t {
  if (at < text.size() && text[at] == '"') {
    for (++at; at < text.size(); ++at) {
      if (text[at] != '"') continue;
      if (at + 1 < text.size() && text[at + 1] == '"') {
        ++at;
      } else {
        ++at;
        break;
      }
    }
  }
  while (at < text.size() && text[at] != ',') ++at;
  return at;
}

// A CSV field: quoted when it holds a comma, a double quote, a CR or an LF.
void append_csv_field(std::string& out, std::string_view field) {
  const std::string_view fields[] = {field};
  append_candle_record(out, fields);
}

}  // namespace

auto skip_reason_text(const SkippedRecord& record) -> std::string {
  if (record.reason == SkipReason::too_few_fields) {
    const std::size_t n = record.fields.size();
    return std::to_string(n) + (n == 1 ? " field" : " fields") + ", fewer than 7";
  }
  const std::string_view date = record.fields[0];
  const std::string_view time = record.fields[1];
  if (!parse_candle_time(date, "0:00")) return "date " + quoted(date) + " is not YYYY.MM.DD";
  return "time " + quoted(time) + " is not HH:MM";
}

auto fields_after_time(std::string_view row_text) -> std::string_view {
  const std::size_t date_end = field_end(row_text, 0);
  if (date_end == row_text.size()) return {};
  const std::size_t time_end = field_end(row_text, date_end + 1);
  if (time_end == row_text.size()) return {};
  return row_text.substr(time_end + 1);
}

AuditCollector::AuditCollector(std::span<const std::string> inputs, bool rows_wanted)
    : inputs_(inputs.size()), rows_wanted_(rows_wanted) {
  for (std::size_t i = 0; i < inputs.size(); ++i) inputs_[i].path = inputs[i];
}

auto AuditCollector::open_conflicts(const std::string& path) -> std::optional<MergeError> {
  conflicts_path_ = path;
  conflicts_file_.emplace();
  if (auto error = conflicts_file_->open(path)) return error;
  conflicts_error_ = conflicts_file_->write(kConflictsHeader);
  return std::nullopt;
}

auto AuditCollector::commit_conflicts() -> std::optional<MergeError> {
  if (!conflicts_file_) return std::nullopt;
  if (conflicts_error_) return conflicts_error_;
  return conflicts_file_->commit();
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
  SkipTally& tally = audit.skipped[record.reason == SkipReason::too_few_fields ? 0 : 1];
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
  // Most duplicates are the same row twice: equal texts need no splitting.
  if (row.text == kept.text || fields_after_time(row.text) == fields_after_time(kept.text)) {
    ++identical_;
    return;
  }
  ++conflicting_;
  if (conflicts_.size() < kListedConflicts) {
    conflicts_.push_back({time, kept.input, kept.line, row.input, row.line});
  }
  if (conflict_times_.size() < kConflictTicks) conflict_times_.push_back(time);
  if (conflicts_file_ && !conflicts_error_) write_conflict(row, kept, time);
}

void AuditCollector::on_restart() {
  for (InputAudit& input : inputs_) {
    input.kept = 0;
    input.dropped = 0;
    input.times = SeriesTrack{};
  }
  output_ = SeriesTrack{};
  identical_ = 0;
  conflicting_ = 0;
  conflicts_.clear();
  conflict_times_.clear();
  // The conflicts written so far are forgotten; the file stays open.
  if (conflicts_file_ && !conflicts_error_) {
    conflicts_error_ = conflicts_file_->start_over();
    if (!conflicts_error_) conflicts_error_ = conflicts_file_->write(kConflictsHeader);
  }
}

void AuditCollector::write_conflict(const AuditRow& row, const AuditRow& kept, Minutes time) {
  scratch_ = iso_text(time);
  scratch_ += ',';
  append_csv_field(scratch_, inputs_[kept.input].path);
  scratch_ += ',';
  scratch_ += std::to_string(kept.line);
  scratch_ += ',';
  append_csv_field(scratch_, inputs_[row.input].path);
  scratch_ += ',';
  scratch_ += std::to_string(row.line);
  scratch_ += ',';
  scratch_ += row.text;
  scratch_ += "\r\n";
  conflicts_error_ = conflicts_file_->write(scratch_);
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
