// See conflicts_file.h.
#include "report/conflicts_file.h"

#include <array>
#include <charconv>

#include "merge/candle_writer.h"
#include "report/minute_time.h"

namespace talvorin::report {

namespace {

// Digits with perhaps a point among them (at least one digit), perhaps an
// exponent and spaces after: what a spreadsheet reads as a number after a
// sign.
auto unsigned_number(std::string_view text) -> bool {
  const auto digits = [&text] {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    text.remove_prefix(n);
    return n;
  };
  std::size_t mantissa = digits();
  if (text.starts_with('.')) {
    text.remove_prefix(1);
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (text.starts_with('e') || text.starts_with('E')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
    if (digits() == 0) return false;
  }
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Whether a spreadsheet would run a cell of `text` as a formula: it starts
// with = + - @, a tab or a CR, and is no number (a price of -1.5 stays).
auto formula_like(std::string_view text) -> bool {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r': return true;
    case '+':
    case '-': return !unsigned_number(text.substr(1));
    default: return false;
  }
}

// `text` as one CSV field: quoted when it holds a comma, a double quote, a
// CR or an LF; a formula gets a leading ' (inside the quotes), so that a
// spreadsheet shows it as text instead of running it.
void append_csv_field(std::string& out, std::string_view text) {
  if (formula_like(text)) {
    std::string guarded = "'";
    guarded += text;
    const std::string_view fields[] = {guarded};
    append_candle_record(out, fields);
    return;
  }
  const std::string_view fields[] = {text};
  append_candle_record(out, fields);
}

// A field in output form, a CSV field as it is (quoted or not), with the
// formula guard of append_csv_field put inside its quotes.
void append_output_field(std::string& out, std::string_view field) {
  const bool quoted = field.starts_with('"');
  const std::string_view cell =
      quoted ? field.substr(1, field.size() >= 2 ? field.size() - 2 : 0) : field;
  if (!formula_like(cell)) {
    out += field;
    return;
  }
  if (quoted) out += '"';
  out += '\'';
  out += field.substr(quoted ? 1 : 0);
}

// The end of a timestamp's text: "HH:MM".
constexpr std::string_view kHourMinute = "00:00";

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

}  // namespace

ConflictsFile::ConflictsFile(std::span<const std::string> inputs) {
  for (const std::string& path : inputs) {
    names_.emplace_back();
    append_csv_field(names_.back(), path);
  }
}

auto ConflictsFile::open(const std::string& path) -> std::optional<MergeError> {
  if (auto error = file_.open(path)) return error;
  behind_.emplace(file_);
  behind_->write(kConflictsHeader);
  return std::nullopt;
}

auto ConflictsFile::start_over() -> std::optional<MergeError> {
  behind_.reset();
  if (auto error = file_.start_over()) return error;
  behind_.emplace(file_);
  behind_->write(kConflictsHeader);
  return std::nullopt;
}

void ConflictsFile::write(const AuditRow& kept, const RowFields& kept_fields,
                          const AuditRow& dropped, const RowFields& dropped_fields,
                          const DuplicateComparison& comparison) {
  line_.clear();
  append_time(kept.time);
  line_ += ',';
  line_ += names_[kept.input];
  line_ += ',';
  append_number(line_, kept.line);
  line_ += ',';
  line_ += names_[dropped.input];
  line_ += ',';
  append_number(line_, dropped.line);
  line_ += ',';
  line_ += kDiffersNames[static_cast<std::size_t>(comparison.differs)];
  line_ += ',';
  if (comparison.max_price_diff) {
    // Conflicts in a run tend to differ by the same amount.
    if (comparison.max_price_diff != last_diff_) {
      last_diff_ = comparison.max_price_diff;
      last_diff_text_.clear();
      last_diff_->append_text(last_diff_text_);
    }
    line_ += last_diff_text_;
  }
  // The fields are in output form already, so each is a CSV field as it is.
  for (std::size_t i = 0; i < kept_fields.values.size(); ++i) {
    line_ += ',';
    append_output_field(line_, kept_fields.values[i]);
    line_ += ',';
    append_output_field(line_, dropped_fields.values[i]);
  }
  line_ += ',';
  append_csv_field(line_, kept_fields.rest);
  line_ += ',';
  append_csv_field(line_, dropped_fields.rest);
  line_ += "\r\n";
  behind_->write(line_);
}

void ConflictsFile::append_time(const CandleTime& time) {
  // Conflicts come in time order: the date's text is worked out once a day.
  if (time.year != day_.year || time.month != day_.month || time.day != day_.day ||
      day_text_.empty()) {
    day_ = time;
    day_text_.clear();
    append_iso_time(day_text_, time);
    day_text_.resize(day_text_.size() - kHourMinute.size());
  }
  line_ += day_text_;
  const std::array<char, kHourMinute.size()> hour_minute = {
      char('0' + time.hour / 10), char('0' + time.hour % 10), ':', char('0' + time.minute / 10),
      char('0' + time.minute % 10)};
  line_.append(hour_minute.data(), hour_minute.size());
}

auto ConflictsFile::commit() -> std::optional<MergeError> {
  if (auto error = behind_->finish()) return error;
  behind_.reset();
  return file_.commit();
}

}  // namespace talvorin::report
