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

auto can_write(const CandleLayout& layout) -> bool {
  using Clock = CandleLayout::Clock;
  const bool clock = layout.clock == Clock::date_time || layout.clock == Clock::epoch_s ||
                     layout.clock == Clock::epoch_ms;
  return clock && !layout.date_only && layout.month_names == 0 && !layout.unpadded_hour &&
         (layout.time_parts != 4 || layout.fraction_digits == 3) &&
         layout.offset == CandleLayout::Offset::none;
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

void LayoutTimeWriter::load_day(const CandleTime& time) {
  has_day_ = true;
  day_ = CandleTime{time.year, time.month, time.day, 0, 0};
  day_minutes_ = minutes_since_epoch(day_);
  if (layout_.clock != CandleLayout::Clock::date_time) return;
  day_text_.assign(shape_, 0, at_[3]);
  put_digits(day_text_.data() + at_[1], time.month, 2);
  put_digits(day_text_.data() + at_[2], time.day, 2);
  if (time.year >= 0 && time.year <= 9999) {
    put_digits(day_text_.data() + at_[0], time.year, 4);
  } else {
    // Not read from any input (years are 1 to 9999), but written whole.
    day_text_.replace(at_[0], 4, std::to_string(time.year));
  }
}

void LayoutTimeWriter::append(std::string& out, const CandleTime& time) {
  if (!has_day_ || time.day != day_.day || time.month != day_.month || time.year != day_.year)
    load_day(time);
  if (layout_.clock != CandleLayout::Clock::date_time) {
    std::int64_t value = (day_minutes_ + std::int64_t{time.hour} * 60 + time.minute) * 60;
    if (layout_.clock == CandleLayout::Clock::epoch_ms) value *= 1000;
    std::array<char, 24> text{};
    const char* const end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    out.append(text.data(), std::size_t(end - text.data()));
    return;
  }
  const std::size_t clock = out.size() + day_text_.size();
  out += day_text_;
  out.append(shape_, at_[3]);
  put_digits(out.data() + clock, time.hour, 2);
  put_digits(out.data() + clock + (at_[4] - at_[3]), time.minute, 2);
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
  std::string_view text = row;
  if (text.ends_with("\r\n")) text.remove_suffix(2);
  if (!append_fixed_form(out, text, key)) append_by_reference(out, row, key);
}

// A row without a double quote holds no CR or LF either (unquoted, they
// would have ended it), so its fields are its bytes between commas: they are
// copied at once, and rewritten in place where the separator or the decimal
// mark differs. A field that holds the layout's separator needs quotes: such
// a row goes by reference.
auto LayoutWriter::append_fixed_form(std::string& out, std::string_view text, std::uint64_t key)
    -> bool {
  constexpr std::size_t kTimeSize = 16;  // "YYYY.MM.DD,HH:MM"
  if (text.size() <= kTimeSize || text[kTimeSize] != ',') return false;
  const auto digits = [&](std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  CandleTime time;
  if (text[4] != '.' || text[7] != '.' || text[10] != ',' || text[13] != ':' ||
      !digits(0, 4, time.year) || !digits(5, 2, time.month) || !digits(8, 2, time.day) ||
      !digits(11, 2, time.hour) || !digits(14, 2, time.minute))
    return false;
  const std::string_view rest = text.substr(kTimeSize);  // from the comma before field 3
  if (rest.find('"') != std::string_view::npos) return false;
  const char separator = form_.layout.separator;
  if (separator != ',' && rest.find(separator) != std::string_view::npos) return false;
  time_.append(out, form_.layout.clock == CandleLayout::Clock::date_time ? time : time_of_key(key));
  if (separator != ',' || form_.layout.decimal_comma) {
    // Only the bytes of the rest are rewritten: the time may hold a '.'.
    const std::size_t rest_at = out.size();
    out += rest;
    std::size_t commas = 0;
    for (char* c = out.data() + rest_at; c != out.data() + out.size(); ++c) {
      if (*c == ',') {
        *c = separator;
        ++commas;
      } else if (*c == '.' && form_.layout.decimal_comma && commas <= kPriceFields) {
        *c = ',';
      }
    }
  } else {
    out += rest;
  }
  out += line_end_;
  return true;
}

void LayoutWriter::append_by_reference(std::string& out, std::string_view row, std::uint64_t key) {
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
  if (!quoted && !(price && form_.layout.decimal_comma)) {
    out += field;
    return;
  }
  if (quoted) out.push_back('"');
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c == '.' && price && form_.layout.decimal_comma ? ',' : c);
  }
  if (quoted) out.push_back('"');
}

}  // namespace talvorin
