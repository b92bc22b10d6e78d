// See layout_writer.h.
#include "merge/layout_writer.h"

#include <algorithm>
#include <charconv>

#include "merge/candle_record.h"

namespace talvorin {

namespace {

constexpr std::size_t kPriceFields = 5;  // fields 3 to 7: open, high, low, close, volume
constexpr std::array<std::string_view, kPriceFields> kPriceNames = {"Open", "High", "Low", "Close",
                                                                    "Volume"};

auto date_part_at(DateOrder order, std::size_t part) -> std::string_view {
  const auto* const form =
      std::ranges::find_if(kDateForms, [&](const DateForm& f) { return f.order == order; });
  return form->parts[part];
}

// `value` as `width` digits into `out`.
void put_digits(char* out, int value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) {
    out[i] = char('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

auto parse_line_end(std::string_view name) -> std::optional<LineEnd> {
  for (const LineEndForm& form : kLineEnds) {
    if (form.name == name) return form.end;
  }
  return std::nullopt;
}

auto line_end_bytes(LineEnd end) -> std::string_view {
  return std::ranges::find_if(kLineEnds, [&](const LineEndForm& f) { return f.end == end; })->bytes;
}

auto header_names(const CandleLayout& layout) -> std::string {
  std::string names;
  if (layout.clock != CandleLayout::Clock::date_time) {
    names = "Timestamp";
  } else if (layout.time_columns() == 2) {
    names = "Date";
    names.push_back(layout.separator);
    names += "Time";
  } else {
    names = "Datetime";
  }
  for (const std::string_view name : kPriceNames) {
    names.push_back(layout.separator);
    names += name;
  }
  return names;
}

// The shape is built once: a row then costs five numbers written into a copy.
LayoutTimeWriter::LayoutTimeWriter(const CandleLayout& layout) : layout_(layout) {
  if (layout.clock != CandleLayout::Clock::date_time) return;
  // Year, month, day, hour, minute, as the shape's letters name them.
  const auto note = [&](std::string_view part) {
    const std::size_t at = shape_.size();
    if (part == "YYYY") at_[0] = at;
    if (part == "MM") at_[1] = at;
    if (part == "DD") at_[2] = at;
    shape_.append(part.size(), '0');
  };
  for (std::size_t part = 0; part < 3; ++part) {
    if (part != 0 && layout.date_mark != '\0') shape_.push_back(layout.date_mark);
    note(date_part_at(layout.order, part));
  }
  shape_.push_back(layout.join != '\0' ? layout.join : layout.separator);
  const std::string_view colon = layout.colons ? ":" : "";
  at_[3] = shape_.size();
  shape_ += "00";
  shape_ += colon;
  at_[4] = shape_.size();
  shape_ += "00";
  if (layout.time_parts >= 3) {
    shape_ += colon;
    shape_ += "00";
  }
  if (layout.time_parts >= 4) shape_ += ".000";
  if (layout.zulu) shape_.push_back('Z');
}

void LayoutTimeWriter::append(std::string& out, const CandleTime& time) const {
  if (layout_.clock != CandleLayout::Clock::date_time) {
    append_epoch(out, time);
    return;
  }
  const std::size_t start = out.size();
  out += shape_;
  char* text = out.data() + start;
  put_digits(text + at_[1], time.month, 2);
  put_digits(text + at_[2], time.day, 2);
  put_digits(text + at_[3], time.hour, 2);
  put_digits(text + at_[4], time.minute, 2);
  if (time.year >= 0 && time.year <= 9999) {
    put_digits(text + at_[0], time.year, 4);
  } else {
    // Not read from any input (years are 1 to 9999), but written whole.
    out.replace(start + at_[0], 4, std::to_string(time.year));
  }
}

void LayoutTimeWriter::append_epoch(std::string& out, const CandleTime& time) const {
  std::int64_t value = minutes_since_epoch(time) * 60;
  if (layout_.clock == CandleLayout::Clock::epoch_ms) value *= 1000;
  std::array<char, 24> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  out.append(text.data(), end);
}

LayoutWriter::LayoutWriter(const OutputForm& form)
    : form_(form),
      time_(form.layout),
      line_end_(line_end_bytes(form.line_end)),
      splitter_(kMaxFieldChars) {}

auto LayoutWriter::header() const -> std::string {
  if (!form_.header) return {};
  return header_names(form_.layout) + std::string(line_end_);
}

void LayoutWriter::append(std::string& out, std::string_view row, std::uint64_t key) {
  // The row is split as a reader splits it, so its fields are those that the
  // default layout's reader would see in it.
  std::string_view rest = row;
  SplitStatus status = splitter_.split(rest);
  if (status != SplitStatus::record) status = splitter_.finish();
  const std::span<const std::string_view> fields = splitter_.fields();
  std::optional<CandleTime> time;
  if (form_.layout.clock == CandleLayout::Clock::date_time && fields.size() >= 2)
    time = times_.parse(fields[0], fields[1]);
  // An epoch is the instant; a key is a time, without a clock or with one.
  time_.append(out, time.value_or(time_of_key(key)));
  for (std::size_t i = 2; i < fields.size(); ++i) {
    out.push_back(form_.layout.separator);
    append_field(out, fields[i], i - 2 < kPriceFields);
  }
  out += line_end_;
}

void LayoutWriter::append_field(std::string& out, std::string_view field, bool price) const {
  const char separator = form_.layout.separator;
  const bool quoted = std::ranges::any_of(
      field, [&](char c) { return c == separator || c == '"' || c == '\r' || c == '\n'; });
  if (quoted) out.push_back('"');
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c == '.' && price && form_.layout.decimal_comma ? ',' : c);
  }
  if (quoted) out.push_back('"');
}

}  // namespace talvorin
