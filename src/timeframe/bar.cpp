// See bar.h.
#include "timeframe/bar.h"

#include "report/duplicate_rows.h"

namespace talvorin::timeframe {

namespace {

// Gathers the rows of one bar into an output line and tallies the step between source rows.
// Bar::begin takes the first row and add each later one, while take_extreme keeps the high and
// low, comparing as text where it can and as decimals otherwise. The close is only a view into the
// last row's text until settle copies it, so settle must run before that text goes away. StepTally
// counts distinct differences in a fixed set of slots.
void append_digits(std::string& out, int value, int width) {
  char digits[8];
  // Filled from the right with leading zeros: 7 at width 2 gives "07". The width must not exceed
  // the buffer's 8.
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = char('0' + value % 10);
    value /= 10;
  }
  out.append(digits, std::size_t(width));
}

}  // namespace

void append_stamp(std::string& out, Minutes stamp) {
  const CandleTime time = report::from_minutes(stamp);
  append_digits(out, time.year, 4);
  out += '.';
  append_digits(out, time.month, 2);
  out += '.';
  append_digits(out, time.day, 2);
  out += ',';
  append_digits(out, time.hour, 2);
  out += ':';
  append_digits(out, time.minute, 2);
}

// Whether `a` and `b` are digits with one point at the same place, of one
// length: then they compare as numbers as they compare as text.
auto same_shape(std::string_view a, std::string_view b) -> bool {
  if (a.size() != b.size() || a.empty()) return false;
  bool point = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i];
    const char y = b[i];
    // Both points must fall at the same index; a second point, or a point against a digit, ends in
    // the refusal below. Texts without a point pass too.
    if (x == '.' && y == '.' && !point) {
      point = true;
    } else if (x < '0' || x > '9' || y < '0' || y > '9') {
      return false;
    }
  }
  return true;
}

void Bar::take_extreme(Extreme& extreme, std::string_view text, bool higher) {
  if (same_shape(text, extreme.text)) {
    const int order = text.compare(extreme.text);
    if (higher ? order <= 0 : order >= 0) return;
    extreme.text.assign(text);
    // The number, if any, belonged to the replaced text; it is parsed again only when a price of
    // another shape comes.
    extreme.parsed = false;
    return;
  }
  std::optional<report::DecimalNumber> number = report::DecimalNumber::parse(text);
  if (!number) return;
  if (!extreme.parsed) {
    extreme.number = report::DecimalNumber::parse(extreme.text);
    extreme.parsed = true;
  }
  // An equal price keeps the earlier text: a high of "1.1" stays when "1.10" follows. Where the
  // held text is not a number, any number replaces it.
  if (extreme.number && (higher ? *number <= *extreme.number : *number >= *extreme.number)) return;
  extreme.text.assign(text);
  extreme.number = std::move(number);
}

void Bar::begin(const BarWindow& window, std::string_view row_text) {
  const report::RowFields fields = report::split_row(row_text);
  window_ = window;
  rows_ = 1;
  open_.assign(fields.values[0]);
  high_ = {std::string(fields.values[1]), false, std::nullopt};
  low_ = {std::string(fields.values[2]), false, std::nullopt};
  close_view_ = fields.values[3];
  volume_ = VolumeSum();
  volume_.add(fields.values[4]);
}

void Bar::add(std::string_view row_text) {
  const report::RowFields fields = report::split_row(row_text);
  ++rows_;
  take_extreme(high_, fields.values[1], true);
  take_extreme(low_, fields.values[2], false);
  close_view_ = fields.values[3];
  volume_.add(fields.values[4]);
}

void Bar::settle() {
  // The view already points into close_ when no row came since the last settle, so there is
  // nothing to copy.
  if (close_view_.data() == close_.data()) return;
  close_.assign(close_view_);
  close_view_ = close_;
}

void Bar::append_line(std::string& out) const {
  append_stamp(out, window_.stamp);
  out += ',';
  out += open_;
  out += ',';
  out += high_.text;
  out += ',';
  out += low_.text;
  out += ',';
  out += close_view_;
  out += ',';
  volume_.append_text(out);
  out += "\r\n";
}

void StepTally::add_other(Minutes difference) {
  for (std::size_t i = 0; i < used_; ++i) {
    if (differences_[i] == difference) {
      // Remembering the slot lets the next equal difference take the short path in add.
      ++counts_[last_ = i];
      return;
    }
  }
  if (used_ == kSlots) return;  // a series this irregular has no step worth more
  differences_[used_] = difference;
  counts_[used_] = 1;
  last_ = used_++;
}

auto StepTally::step_count() const -> std::uint64_t {
  const Minutes step = this->step();
  for (std::size_t i = 0; i < used_; ++i) {
    if (differences_[i] == step) return counts_[i];
  }
  return 0;
}

auto StepTally::step() const -> Minutes {
  Minutes step = 0;
  std::uint64_t most = 0;
  for (std::size_t i = 0; i < used_; ++i) {
    // On a tie the smaller difference wins: 5 and 1 counted three times each give 1. With no slots
    // used the step stays 0.
    if (counts_[i] > most || (counts_[i] == most && differences_[i] < step)) {
      most = counts_[i];
      step = differences_[i];
    }
  }
  return step;
}

}  // namespace talvorin::timeframe
