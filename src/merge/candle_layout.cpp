// Layouts: their names, the reading of their time columns by shape, the
// canonical rewrite, and finding the layout of a file from its first records.
#include "merge/candle_layout.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "merge/candle_record.h"
#include "merge/candle_writer.h"
#include "merge/export_profiles.h"
#include "merge/header_columns.h"
#include "merge/price_order.h"
#include "merge/record_splitter.h"

namespace talvorin {

namespace {

// The latest instant a four-digit year can write: 9999-12-31 23:59:59 UTC.
constexpr std::uint64_t kLastEpochSecond = 253402300799;

// Parts of a second of epoch-s, -ms, -us and -ns, in the order of their clocks.
constexpr std::array<std::uint64_t, 4> kEpochUnits = {1, 1000, 1000000, 1000000000};

// The unit of an epoch-auto value: the smallest in which it is at most
// kLastEpochSecond, so that the ranges never overlap.
auto epoch_unit_of(std::uint64_t value) -> std::uint64_t {
  for (const std::uint64_t unit : kEpochUnits) {
    if (value / unit <= kLastEpochSecond) return unit;
  }
  return kEpochUnits.back();
}

auto is_separator(char c) -> bool { return std::ranges::find(kSeparators, c) != kSeparators.end(); }

auto numeric_date_spelling(DateOrder order, char mark) -> std::string {
  const auto* const form =
      std::ranges::find_if(kDateForms, [&](const DateForm& f) { return f.order == order; });
  std::string text;
  for (std::size_t i = 0; i < form->parts.size(); ++i) {
    if (i != 0 && mark != '\0') text.push_back(mark);
    text.append(form->parts[i]);
  }
  return text;
}

auto date_spelling(const CandleLayout& layout) -> std::string {
  if (layout.month_names != 0) return std::string(kMonthNameDates[layout.month_names - 1]);
  return numeric_date_spelling(layout.order, layout.date_mark);
}

// The seconds' fraction in 1 to 9 digits, "f" each, after "HH:MM:SS.".
constexpr std::string_view kFractionClock = "HH:MM:SS.";
constexpr std::size_t kMaxFraction = 9;

auto clock_spelling(const CandleLayout& layout) -> std::string {
  for (const ClockForm& form : kClockForms) {
    if (form.colons == layout.colons && form.parts == layout.time_parts &&
        form.unpadded == layout.unpadded_hour &&
        (form.parts != 4 || form.fraction == layout.fraction_digits))
      return std::string(form.spelling);
  }
  return std::string(kFractionClock) + std::string(layout.fraction_digits, 'f');
}

auto offset_spelling(CandleLayout::Offset offset) -> std::string_view {
  for (const auto& [form, spelling] : kOffsetForms) {
    if (form == offset) return spelling;
  }
  return {};
}

// A shape for LayoutTimeReader: the date's letters as they are but a month's
// name as N N N, the clock's H M S m f as h n s f f. An H hour is read padded
// to two digits.
auto date_shape(const CandleLayout& layout) -> std::string {
  std::string shape = date_spelling(layout);
  if (const std::size_t at = shape.find("Mon"); at != std::string::npos)
    shape.replace(at, 3, "NNN");
  return shape;
}

auto clock_shape(std::string_view spelling) -> std::string {
  std::string shape(spelling);
  if (shape.starts_with("H:")) shape.insert(0, 1, 'H');
  for (char& c : shape) {
    c = c == 'H' ? 'h' : c == 'M' ? 'n' : c == 'S' ? 's' : c == 'm' ? 'f' : c;
  }
  return shape;
}

// "Jan" to "Dec" in any case: 1 to 12, else 0.
auto month_of_name(std::string_view name) -> int {
  constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  std::array<char, 3> lower{};
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const char c = name[i];
    lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  }
  const std::string_view text(lower.data(), lower.size());
  const auto* const found = std::ranges::find(kMonths, text);
  return found == kMonths.end() ? 0 : int(found - kMonths.begin()) + 1;
}

// Takes "+HH:MM" or "+HHMM" ("-" too) off the end of `text`: the offset in
// minutes east of UTC.
auto take_offset(std::string_view& text, CandleLayout::Offset offset, int& minutes) -> bool {
  const bool colon = offset == CandleLayout::Offset::colon;
  const std::size_t size = colon ? 6 : 5;
  if (text.size() < size) return false;
  const std::string_view tail = text.substr(text.size() - size);
  if ((tail[0] != '+' && tail[0] != '-') || (colon && tail[3] != ':')) return false;
  // The digits of hours and minutes, as one number HHMM.
  int value = 0;
  for (const std::size_t at : {std::size_t{1}, std::size_t{2}, size - 2, size - 1}) {
    const char c = tail[at];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value / 100 > 23 || value % 100 > 59) return false;
  minutes = (value / 100 * 60 + value % 100) * (tail[0] == '-' ? -1 : 1);
  text.remove_suffix(size);
  return true;
}

// The time read less its offset: the UTC instant, on the calendar of years
// 1 to 9999 or bad.
auto less_offset(LayoutReading reading, int minutes) -> LayoutReading {
  if (reading.status == LayoutReading::Status::bad || minutes == 0) return reading;
  reading.time = time_from_minutes(minutes_since_epoch(reading.time) - minutes);
  if (reading.time.year < 1 || reading.time.year > 9999) return {};
  return reading;
}

// `text` with its hour at `at` written in one digit padded to two, when it is
// one shorter than `size`; else `text`.
auto padded_hour(std::string_view text, std::size_t at, std::size_t size,
                 std::array<char, 64>& room) -> std::string_view {
  if (text.size() + 1 != size || size > room.size() || at + 1 >= text.size() || text[at + 1] != ':')
    return text;
  std::memcpy(room.data(), text.data(), at);
  room[at] = '0';
  std::memcpy(room.data() + at + 1, text.data() + at, text.size() - at);
  return {room.data(), size};
}

auto trimmed(std::string_view field) -> std::string_view {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

// `to` = `from`, as two 8-byte moves (never one 16-byte one).
void copy_view(std::string_view& to, const std::string_view& from) {
  const char* data = from.data();
  std::size_t size = from.size();
  // The empty asm claims to change both registers, so the compiler must hold pointer and size
  // apart and cannot fuse the two copies into one wide move.
  asm("" : "+r"(data), "+r"(size));
  to = std::string_view(data, size);
}

// The reading of the numbers year, month, day, hour, minute, second and
// millisecond; `date_ok`: the date is known to be on the calendar.
auto reading_of(const std::array<int, 7>& n, bool date_ok = false) -> LayoutReading {
  using namespace std::chrono;
  if (!date_ok) {
    const year_month_day date{year{n[0]}, month{unsigned(n[1])}, day{unsigned(n[2])}};
    // The chrono calendar refuses dates such as 31 April but accepts year 0, hence the separate
    // test of the year.
    if (n[0] < 1 || !date.ok()) return {};
  }
  // Only upper bounds are tested, because the numbers come from digits and cannot be negative. A
  // second of 60 is refused.
  if (n[3] > 23 || n[4] > 59 || n[5] > 59) return {};
  const CandleTime time{n[0], n[1], n[2], n[3], n[4]};
  // CandleTime holds no seconds, so the status is the only trace of them: 09:30:15 gives the time
  // 09:30 with off_minute.
  const bool on_minute = n[5] == 0 && n[6] == 0;
  return {on_minute ? LayoutReading::Status::ok : LayoutReading::Status::off_minute, time};
}

// parse_layout's parts: each takes its form off the front of `rest` into
// `layout`, false when none is there.
auto take_date(std::string_view& rest, CandleLayout& layout) -> bool {
  for (const DateForm& date : kDateForms) {
    for (const char mark : kDateMarks) {
      const std::string spelling = numeric_date_spelling(date.order, mark);
      if (!rest.starts_with(spelling)) continue;
      layout.order = date.order;
      layout.date_mark = mark;
      rest.remove_prefix(spelling.size());
      return true;
    }
  }
  for (std::size_t i = 0; i < kMonthNameDates.size(); ++i) {
    if (!rest.starts_with(kMonthNameDates[i])) continue;
    layout.month_names = std::uint8_t(i + 1);
    rest.remove_prefix(kMonthNameDates[i].size());
    return true;
  }
  return false;
}

auto take_clock(std::string_view& rest, CandleLayout& layout) -> bool {
  std::size_t fraction = 0;
  if (rest.starts_with(kFractionClock)) {
    const std::size_t end = rest.find_first_not_of('f', kFractionClock.size());
    fraction = std::min(end, rest.size()) - kFractionClock.size();
  }
  if (fraction != 0) {
    // "HH:MM:SS." and its fraction's digits as f.
    if (fraction > kMaxFraction) return false;
    layout.time_parts = 4;
    layout.fraction_digits = std::uint8_t(fraction);
    rest.remove_prefix(kFractionClock.size() + fraction);
    return true;
  }
  const auto* const form = std::ranges::find_if(
      kClockForms, [&](const ClockForm& f) { return rest.starts_with(f.spelling); });
  if (form == kClockForms.end()) return false;
  layout.colons = form->colons;
  layout.time_parts = form->parts;
  layout.unpadded_hour = form->unpadded;
  if (form->parts == 4) layout.fraction_digits = form->fraction;
  rest.remove_prefix(form->spelling.size());
  return true;
}

// "Z" after a T, or an offset after a one-field time, if there.
void take_utc_mark(std::string_view& rest, CandleLayout& layout) {
  if (layout.join == 'T' && rest.starts_with('Z')) {
    layout.zulu = true;
    rest.remove_prefix(1);
    return;
  }
  if (layout.join == '\0') return;
  for (const auto& [offset, spelling] : kOffsetForms) {
    if (!rest.starts_with(spelling)) continue;
    layout.offset = offset;
    rest.remove_prefix(spelling.size());
    return;
  }
}

}  // namespace

auto parse_layout(std::string_view text) -> std::optional<CandleLayout> {
  std::string name(text);
  for (std::size_t at = name.find("\\t"); at != std::string::npos; at = name.find("\\t", at)) {
    name.replace(at, 2, "\t");
  }
  std::string_view rest = name;
  CandleLayout layout;
  if (rest.ends_with(kDecimalComma)) {
    layout.decimal_comma = true;
    rest.remove_suffix(kDecimalComma.size());
  }
  // The separator named at the end, if any.
  const auto take_separator = [&](std::string_view tail) {
    if (tail.empty()) return true;
    if (tail.size() != 1 || !is_separator(tail[0])) return false;
    layout.separator = tail[0];
    return true;
  };
  const auto finished = [&]() -> std::optional<CandleLayout> {
    if (layout.decimal_comma && layout.separator == ',') return std::nullopt;
    return layout;
  };
  for (const auto& [clock, word] : kEpochForms) {
    if (!rest.starts_with(word)) continue;
    layout.clock = clock;
    layout.default_time = false;
    if (!take_separator(rest.substr(word.size()))) return std::nullopt;
    return finished();
  }
  const bool dated = take_date(rest, layout);
  if (dated && rest.starts_with(kDateOnly)) {
    layout.date_only = true;
    layout.default_time = false;
    if (!take_separator(rest.substr(kDateOnly.size()))) return std::nullopt;
    return finished();
  }
  if (!dated || rest.empty()) return std::nullopt;
  if (rest[0] == ' ' || rest[0] == 'T') {
    layout.join = rest[0];
  } else if (is_separator(rest[0])) {
    layout.separator = rest[0];
  } else {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  if (!take_clock(rest, layout)) return std::nullopt;
  take_utc_mark(rest, layout);
  if (layout.join == '\0') {
    if (!rest.empty() && rest != std::string_view(&layout.separator, 1)) return std::nullopt;
  } else if (!take_separator(rest)) {
    return std::nullopt;
  }
  layout.default_time = layout.join == '\0' && layout.month_names == 0 &&
                        layout.order == DateOrder::ymd && layout.date_mark == '.' &&
                        layout.colons && layout.time_parts == 2 && !layout.unpadded_hour;
  return finished();
}

auto parse_input_layout(std::string_view text) -> std::optional<InputLayout> {
  if (text == kAutoLayout) return InputLayout{true, {}};
  // A profile is found from the first records too, among its own layout.
  if (const auto profile = find_profile(text))
    return InputLayout{true, profile_layout(*profile), std::nullopt, profile};
  if (const auto layout = parse_layout(text)) return InputLayout{false, *layout};
  return std::nullopt;
}

auto layout_name(const CandleLayout& layout) -> std::string {
  std::string name;
  const bool one_field = layout.time_columns() == 1;
  if (layout.clock != CandleLayout::Clock::date_time) {
    for (const auto& [clock, word] : kEpochForms) {
      if (clock == layout.clock) name = word;
    }
  } else {
    name = date_spelling(layout);
    if (layout.date_only) {
      name.append(kDateOnly);
    } else {
      name.push_back(one_field ? layout.join : layout.separator);
      name.append(clock_spelling(layout));
      if (layout.zulu) name.push_back('Z');
      name.append(offset_spelling(layout.offset));
    }
  }
  if (one_field && layout.separator != ',') name.push_back(layout.separator);
  if (layout.decimal_comma) name.append(kDecimalComma);
  for (std::size_t at = name.find('\t'); at != std::string::npos; at = name.find('\t', at)) {
    name.replace(at, 1, "\\t");
  }
  return name;
}

LayoutTimeReader::LayoutTimeReader(const CandleLayout& layout) : layout_(layout) {
  if (layout.default_time || layout.clock != CandleLayout::Clock::date_time) return;
  std::string date = date_shape(layout);
  const std::string clock = clock_shape(clock_spelling(layout));
  two_columns_ = layout.time_columns() == 2;
  date_size_ = date.size();
  if (two_columns_) {
    first_ = shape_of(date);
    second_ = shape_of(clock);
    return;
  }
  if (!layout.date_only) {
    date.push_back(layout.join);
    hour_at_ = date.size();
    date.append(clock);
    if (layout.zulu) date.push_back('Z');
  }
  first_ = shape_of(date);
  // The same shape with the date's marks and numbers left out.
  clock_ = first_;
  std::erase_if(clock_.marks, [&](const auto& mark) { return mark.first < date_size_; });
  for (std::size_t n = 0; n < 3; ++n) clock_.numbers[n] = {0, 0};
  clock_.month_name = std::string_view::npos;
}

auto LayoutTimeReader::shape_of(std::string_view spelling) -> Shape {
  constexpr std::string_view kLetters = "YMDhnsf";
  Shape shape;
  shape.size = spelling.size();
  for (std::size_t i = 0; i < spelling.size(); ++i) {
    if (spelling[i] == 'N') {
      if (shape.month_name == std::string_view::npos) shape.month_name = i;
      continue;
    }
    const std::size_t number = kLetters.find(spelling[i]);
    if (number == std::string_view::npos) {
      shape.marks.emplace_back(i, spelling[i]);
      continue;
    }
    auto& [first, count] = shape.numbers[number];
    if (count == 0) first = i;
    ++count;
  }
  return shape;
}

auto LayoutTimeReader::match(const Shape& shape, std::string_view text, std::array<int, 7>& values)
    -> bool {
  if (text.size() != shape.size) return false;
  for (const auto& [at, c] : shape.marks) {
    if (text[at] != c) return false;
  }
  for (std::size_t n = 0; n < shape.numbers.size(); ++n) {
    const auto [first, count] = shape.numbers[n];
    if (count == 0) continue;
    int value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
      if (digit > 9) return false;
      value = value * 10 + int(digit);
    }
    values[n] = value;
  }
  if (shape.month_name != std::string_view::npos) {
    values[1] = month_of_name(text.substr(shape.month_name, 3));
    if (values[1] == 0) return false;
  }
  return true;
}

auto LayoutTimeReader::read(std::span<const std::string_view> fields) const -> LayoutReading {
  if (layout_.default_time) {
    const auto time = parse_candle_time(fields[0], fields[1]);
    return time ? LayoutReading{LayoutReading::Status::ok, *time} : LayoutReading{};
  }
  if (layout_.clock != CandleLayout::Clock::date_time) return read_epoch(trimmed(fields[0]));
  std::string_view first = trimmed(fields[0]);
  std::string_view second = two_columns_ ? trimmed(fields[1]) : std::string_view();
  int offset = 0;
  if (layout_.offset != CandleLayout::Offset::none && !take_offset(first, layout_.offset, offset))
    return {};
  if (!layout_.unpadded_hour) return less_offset(read_columns(first, second), offset);
  std::array<char, 64> room{};
  if (two_columns_) {
    second = padded_hour(second, 0, second_.size, room);
  } else {
    first = padded_hour(first, hour_at_, first_.size, room);
  }
  return less_offset(read_columns(first, second), offset);
}

auto LayoutTimeReader::read_columns(std::string_view first, std::string_view second) const
    -> LayoutReading {
  std::array<int, 7> values{};
  if (date_known_ && first.size() >= date_size_ &&
      std::memcmp(first.data(), date_text_.data(), date_size_) == 0) {
    std::copy(date_.begin(), date_.end(), values.begin());
    const bool clock = two_columns_ ? first.size() == date_size_ && match(second_, second, values)
                                    : match(clock_, first, values);
    return clock ? reading_of(values, true) : LayoutReading{};
  }
  if (!match(first_, first, values)) return {};
  if (two_columns_ && !match(second_, second, values)) return {};
  const LayoutReading reading = reading_of(values);
  if (reading.status != LayoutReading::Status::bad ||
      reading_of({values[0], values[1], values[2], 0, 0, 0, 0}).status ==
          LayoutReading::Status::ok) {
    date_known_ = true;
    std::memcpy(date_text_.data(), first.data(), date_size_);
    std::copy_n(values.begin(), date_.size(), date_.begin());
  }
  return reading;
}

auto LayoutTimeReader::read_epoch(std::string_view field) const -> LayoutReading {
  constexpr std::size_t kMaxDigits = 19;  // inside 64 bits
  using Clock = CandleLayout::Clock;
  std::string_view digits = field;
  std::string_view fraction;
  if (layout_.clock == Clock::epoch_auto) {
    if (const std::size_t point = field.find('.'); point != std::string_view::npos) {
      digits = field.substr(0, point);
      fraction = field.substr(point + 1);
      if (fraction.empty()) return {};
    }
  }
  if (digits.empty() || digits.size() > kMaxDigits) return {};
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + std::uint64_t(c - '0');
  }
  bool on_minute = true;
  for (const char c : fraction) {
    if (c < '0' || c > '9') return {};
    on_minute = on_minute && c == '0';
  }
  const std::uint64_t per_second = layout_.clock == Clock::epoch_auto
                                       ? epoch_unit_of(value)
                                       : kEpochUnits[std::size_t(layout_.clock) - 1];
  on_minute = on_minute && value % per_second == 0;
  value /= per_second;
  if (value > kLastEpochSecond) return {};
  on_minute = on_minute && value % 60 == 0;
  using namespace std::chrono;
  constexpr std::uint64_t kDay = 86400;
  const year_month_day date{sys_days{days{std::int64_t(value / kDay)}}};
  const auto seconds = value % kDay;
  const CandleTime time{int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())),
                        int(seconds / 3600), int(seconds % 3600 / 60)};
  return {on_minute ? LayoutReading::Status::ok : LayoutReading::Status::off_minute, time};
}

// "YYYY.MM.DD,HH:MM" into time_text_, or into parts_ (empty) for a year
// that four digits do not hold; the views of fields 1 and 2.
void CanonicalRow::write_time(const CandleTime& time) {
  const bool same_date =
      time.day == date_.day && time.month == date_.month && time.year == date_.year;
  // For the date of the row before, time_text_ already holds the right day and the write is
  // skipped.
  if (!same_date && !write_canonical_time(time_text_.data(), time)) {
    append_canonical_time(parts_, time);
    fields_[0] = std::string_view(parts_.data(), 10);
    fields_[1] = std::string_view(parts_.data() + 11, 5);
    // Forgets the date, as time_text_ does not hold this row's; the next row then has to write its
    // own.
    date_ = {};
    return;
  }
  date_ = time;
  // Rows come in runs of one day: mostly only the time of day is new.
  write_clock_text(time_text_.data() + 11, std::size_t(time.hour) * 60 + std::size_t(time.minute));
  // The date takes characters 0 to 9, the comma is at 10 and the clock takes 11 to 15.
  fields_[0] = std::string_view(time_text_.data(), 10);
  fields_[1] = std::string_view(time_text_.data() + 11, 5);
}

void CanonicalRow::build_joined(const CandleLayout& layout, const CandleTime& time,
                                std::span<const std::string_view> fields, std::string_view joined) {
  const auto rest = fields.subspan(layout.time_columns());
  parts_.clear();
  text_.clear();
  plain_size_ = 0;
  time_bytes_ = rest.empty() ? joined.size() : std::size_t(rest.front().data() - joined.data()) - 1;
  rest_ = joined.substr(time_bytes_);
  fields_.resize(2 + rest.size());
  write_time(time);
  // Pointer and size apart: the fields were written so a moment ago, and a
  // load of both at once would wait for those writes to leave the core.
  for (std::size_t i = 0; i < rest.size(); ++i) copy_view(fields_[2 + i], rest[i]);
}

void CanonicalRow::build_plain(const CandleLayout& layout, const CandleTime& time,
                               std::span<const std::string_view> fields, const char* readable_end) {
  const std::size_t size = prepare_plain(layout, time, fields);
  if (plain_.size() < size + kPlainSlack) plain_.resize(2 * (size + kPlainSlack));
  write_plain(plain_.data(), readable_end);
}

auto CanonicalRow::prepare_plain(const CandleLayout& layout, const CandleTime& time,
                                 std::span<const std::string_view> fields) -> std::size_t {
  constexpr std::size_t kTimeSize = 16;  // "YYYY.MM.DD,HH:MM"
  const auto rest = fields.subspan(layout.time_columns());
  parts_.clear();
  text_.clear();
  rest_ = {};
  time_bytes_ = 0;
  fields_.resize(2 + rest.size());
  std::size_t size = kTimeSize;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    copy_view(fields_[2 + i], rest[i]);
    size += 1 + fields_[2 + i].size();
  }
  // A year that four digits do not hold: written apart (then `size` grows).
  const bool same_date =
      time.day == date_.day && time.month == date_.month && time.year == date_.year;
  plain_time_ = same_date || write_canonical_time(time_text_.data(), time);
  if (plain_time_) {
    date_ = time;
    plain_minute_ = std::size_t(time.hour) * 60 + std::size_t(time.minute);
  } else {
    write_time(time);
    size += fields_[0].size() + 1 + fields_[1].size() - kTimeSize;
  }
  plain_size_ = size;
  return size;
}

void CanonicalRow::write_plain(char* out, const char* readable_end) {
  constexpr std::size_t kChunk = kPlainSlack;
  plain_text_ = out;
  if (plain_time_) {
    // The date from the one written when it was new; the time of day
    // written here, not copied: a load of bytes stored a moment ago in
    // smaller pieces waits for them to leave the core.
    std::memcpy(out, time_text_.data(), 10);
    out[10] = ',';
    write_clock_text(out + 11, plain_minute_);
    fields_[0] = std::string_view(out, 10);
    fields_[1] = std::string_view(out + 11, 5);
    out += 16;
  } else {
    std::memcpy(out, fields_[0].data(), fields_[0].size());
    out += fields_[0].size();
    *out++ = ',';
    std::memcpy(out, fields_[1].data(), fields_[1].size());
    out += fields_[1].size();
  }
  // A field is copied 16 bytes at once where that many can be read: a row
  // is a few dozen bytes, and a call to memcpy for each would cost more.
  for (std::size_t i = 2; i < fields_.size(); ++i) {
    const std::string_view field = fields_[i];
    *out++ = ',';
    if (field.empty()) continue;  // a volume the file lacks has no place to read
    if (field.size() <= kChunk && readable_end - field.data() >= std::ptrdiff_t(kChunk)) {
      std::memcpy(out, field.data(), kChunk);
    } else {
      std::memcpy(out, field.data(), field.size());
    }
    out += field.size();
  }
}

auto CanonicalRow::write_ordered(char* out, const CandleTime& time,
                                 std::span<const std::string_view> fields,
                                 std::span<const std::size_t> order, const char* readable_end)
    -> std::size_t {
  constexpr std::size_t kChunk = kPlainSlack;
  const bool same_date =
      time.day == date_.day && time.month == date_.month && time.year == date_.year;
  if (!same_date && !write_canonical_time(time_text_.data(), time)) return 0;
  date_ = time;
  char* const start = out;
  std::memcpy(out, time_text_.data(), 10);
  out[10] = ',';
  write_clock_text(out + 11, std::size_t(time.hour) * 60 + std::size_t(time.minute));
  out += 16;
  for (std::size_t i = 2; i < order.size(); ++i) {
    *out++ = ',';
    if (order[i] == ColumnArranger::kEmpty) continue;  // a volume the file lacks
    // Pointer and size apart, as copy_view does.
    const char* data = fields[order[i]].data();
    std::size_t size = fields[order[i]].size();
    asm("" : "+r"(data), "+r"(size));
    if (size <= kChunk && readable_end - data >= std::ptrdiff_t(kChunk)) {
      std::memcpy(out, data, kChunk);
    } else {
      std::memcpy(out, data, size);
    }
    out += size;
  }
  return std::size_t(out - start);
}

void CanonicalRow::build(const CandleLayout& layout, const CandleTime& time,
                         std::span<const std::string_view> fields) {
  constexpr std::size_t kPriceFields = 5;  // fields 3 to 7 of the canonical row
  const auto rest = fields.subspan(layout.time_columns());
  std::size_t room = 16;  // "YYYY.MM.DD,HH:MM"
  for (std::size_t i = 0; i < std::min(kPriceFields, rest.size()); ++i) room += rest[i].size();
  // Reserved at once, so that the views into it stay where they are.
  plain_size_ = 0;
  parts_.clear();
  parts_.reserve(room);
  append_canonical_time(parts_, time);
  rest_ = {};
  time_bytes_ = 0;
  fields_.clear();
  fields_.emplace_back(parts_.data(), 10);
  fields_.emplace_back(parts_.data() + 11, 5);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string_view field = rest[i];
    if (!layout.decimal_comma || i >= kPriceFields || field.find(',') == std::string_view::npos) {
      fields_.push_back(field);
      continue;
    }
    const std::size_t start = parts_.size();
    for (const char c : field) parts_.push_back(c == ',' ? '.' : c);
    fields_.emplace_back(parts_.data() + start, field.size());
  }
  text_.clear();
  append_canonical_record(text_, time, std::span(fields_).subspan(2));
}

namespace {

// Every layout of date and time with one separator, the plain one first,
// then each date's forms in turn, alone last.
void add_date_time_layouts(std::vector<CandleLayout>& all, char separator) {
  CandleLayout plain;
  plain.separator = separator;
  all.push_back(plain);
  using Offset = CandleLayout::Offset;
  struct Join {
    char join;
    bool zulu;
    Offset offset;
  };
  constexpr Join kJoins[] = {{'\0', false, Offset::none}, {' ', false, Offset::none},
                             {'T', false, Offset::none},  {'T', true, Offset::none},
                             {' ', false, Offset::colon}, {' ', false, Offset::plain},
                             {'T', false, Offset::colon}, {'T', false, Offset::plain}};
  std::vector<CandleLayout> dates;
  for (const DateForm& date : kDateForms) {
    for (const char mark : kDateMarks) {
      CandleLayout layout = plain;
      layout.default_time = false;
      layout.order = date.order;
      layout.date_mark = mark;
      dates.push_back(layout);
    }
  }
  for (std::size_t i = 0; i < kMonthNameDates.size(); ++i) {
    CandleLayout layout = plain;
    layout.default_time = false;
    layout.month_names = std::uint8_t(i + 1);
    dates.push_back(layout);
  }
  for (const CandleLayout& date : dates) {
    for (const Join& join : kJoins) {
      for (const ClockForm& form : kClockForms) {
        CandleLayout layout = date;
        layout.join = join.join;
        layout.zulu = join.zulu;
        layout.offset = join.offset;
        layout.colons = form.colons;
        layout.time_parts = form.parts;
        layout.unpadded_hour = form.unpadded;
        if (form.parts == 4) layout.fraction_digits = form.fraction;
        const bool is_plain = join.join == '\0' && layout.month_names == 0 &&
                              layout.order == DateOrder::ymd && layout.date_mark == '.' &&
                              form.colons && form.parts == 2 && !form.unpadded;
        if (!is_plain) all.push_back(layout);
      }
    }
  }
  for (CandleLayout date : dates) {
    date.date_only = true;
    all.push_back(date);
  }
}

}  // namespace

auto detectable_layouts() -> const std::vector<CandleLayout>& {
  static const std::vector<CandleLayout> layouts = [] {
    std::vector<CandleLayout> all;
    for (const char separator : kSeparators) {
      add_date_time_layouts(all, separator);
      for (const EpochForm& form : kEpochForms) {
        CandleLayout epoch;
        epoch.clock = form.clock;
        epoch.default_time = false;
        epoch.separator = separator;
        all.push_back(epoch);
      }
    }
    return all;
  }();
  return layouts;
}

namespace {

// The first records of a text split with one separator, owning their fields,
// and the line each starts on, counted as the scanner counts them.
auto sample_records(std::string_view text, bool complete, char separator, std::size_t max_records,
                    std::vector<std::uint64_t>& lines) -> std::vector<std::vector<std::string>> {
  std::vector<std::vector<std::string>> records;
  RecordSplitter splitter(kMaxFieldChars, separator);
  std::uint64_t line = 1;
  const auto keep = [&] {
    const auto fields = splitter.fields();
    if (!fields.empty()) {
      records.emplace_back(fields.begin(), fields.end());
      lines.push_back(line);
    }
    line += 1 + splitter.line_ends_inside();
  };
  while (records.size() < max_records) {
    const SplitStatus status = splitter.split(text);
    if (status == SplitStatus::record) {
      keep();
      continue;
    }
    if (status == SplitStatus::no_record && complete && splitter.finish() == SplitStatus::record) {
      keep();
    }
    break;
  }
  return records;
}

// Whether an epoch time is taken for one: only with the digits of the years
// 1973 to 2286 in its unit (9 or 10 for seconds, 12 or 13 for milliseconds,
// 15 or 16, 18 or 19), as any number would read as one. epoch-auto takes
// any of them before a point.
auto in_epoch_window(CandleLayout::Clock clock, std::string_view field) -> bool {
  using Clock = CandleLayout::Clock;
  if (clock == Clock::epoch_auto) {
    const std::size_t digits = std::min(field.find('.'), field.size());
    return digits >= 9 && digits % 3 != 2;
  }
  const std::size_t shift = 3 * (std::size_t(clock) - 1);
  return field.size() >= 9 + shift && field.size() <= 10 + shift;
}

// Whether the record's time columns read in the layout, on the minute or not.
auto reads_in(const CandleLayout& layout, const std::optional<LayoutTimeReader>& reader,
              std::span<const std::string_view> fields) -> bool {
  if (fields.size() < layout.min_fields()) return false;
  if (layout.clock != CandleLayout::Clock::date_time &&
      !in_epoch_window(layout.clock, trimmed(fields[0])))
    return false;
  if (!reader) return parse_candle_time(fields[0], fields[1]).has_value();
  return reader->read(fields).status != LayoutReading::Status::bad;
}

// The record's fields as the layout's columns put them: in canonical order
// when mapped, else as they are.
auto arranged(const CandleLayout& layout, std::span<const std::string_view> record,
              std::vector<std::string_view>& scratch) -> std::span<const std::string_view> {
  if (!layout.columns.mapped || record.size() < layout.columns.min_fields()) return record;
  arrange_fields(layout.columns, record, scratch);
  return scratch;
}

// Whether an HH hour's records show that the file pads its hours: one of
// them before 10:00, or two dates (a night passed without a one-digit hour).
auto pads_hours(const CandleLayout& padded, std::span<const std::vector<std::string_view>> records)
    -> bool {
  const LayoutTimeReader reader(padded);
  std::vector<std::string_view> scratch;
  std::optional<CandleTime> first;
  for (const auto& record : records) {
    if (record.size() < padded.min_fields()) continue;
    const LayoutReading reading = reader.read(arranged(padded, record, scratch));
    if (reading.status == LayoutReading::Status::bad) continue;
    const CandleTime& time = reading.time;
    if (time.hour < 10) return true;
    if (!first) first = time;
    if (time.day != first->day || time.month != first->month || time.year != first->year)
      return true;
  }
  return false;
}

// Whether two layouts give every record the same reading.
auto read_alike(const CandleLayout& a, const CandleLayout& b,
                std::span<const std::vector<std::string_view>> records) -> bool {
  const LayoutTimeReader first(a);
  const LayoutTimeReader second(b);
  std::vector<std::string_view> scratch;
  return std::ranges::all_of(records, [&](const auto& record) {
    if (record.size() < std::max(a.min_fields(), b.min_fields())) return true;
    const LayoutReading x = first.read(arranged(a, record, scratch));
    const LayoutReading y = second.read(arranged(b, record, scratch));
    return x.status == y.status && (x.status == LayoutReading::Status::bad || x.time == y.time);
  });
}

// Whether `wide` reads what `narrow` reads, and alike, and is left for it:
// a date alone for a date and a time of day; an H hour for an HH one, once
// the records show that the file pads its hours or are the whole file (else
// a one-digit hour may be still to come: the look goes on); epoch-auto for
// an epoch unit that reads every record alike.
auto covers(const CandleLayout& wide, const CandleLayout& narrow, bool complete,
            std::span<const std::vector<std::string_view>> records) -> bool {
  if (wide.separator != narrow.separator || narrow.date_only) return false;
  if (wide.date_only) return narrow.clock == CandleLayout::Clock::date_time;
  if (wide.unpadded_hour) {
    CandleLayout padded = wide;
    padded.unpadded_hour = false;
    return padded == narrow && (complete || pads_hours(narrow, records));
  }
  return wide.clock == CandleLayout::Clock::epoch_auto &&
         narrow.clock != CandleLayout::Clock::date_time && narrow.clock != wide.clock &&
         read_alike(wide, narrow, records);
}

// Of layouts that read as many records, those that cover another of them are
// left out. What is left is still a tie when epoch-auto reads some record
// otherwise than an epoch unit (both fit).
template <class RecordsOf>
void prefer_narrower(std::vector<CandleLayout>& tied, bool complete, const RecordsOf& records_of) {
  const auto wider = [&](const CandleLayout& wide) {
    return std::ranges::any_of(tied, [&](const CandleLayout& narrow) {
      return covers(wide, narrow, complete, records_of(wide.separator));
    });
  };
  std::vector<CandleLayout> kept;
  for (const CandleLayout& layout : tied) {
    if (!wider(layout)) kept.push_back(layout);
  }
  if (!kept.empty()) tied = std::move(kept);
}

// One separator's records: those before a header, the header, and the rest.
struct Sample {
  char separator;
  std::vector<std::vector<std::string_view>> records;
  std::size_t data_from = 0;  // the first record after the header, if any
  std::optional<CandleColumns> header;
  std::vector<std::uint64_t> lines;  // where each record starts
};

// The columns a candidate reads `sample` by: the given ones or the header's
// when they hold as many time fields as it writes, else by position.
auto columns_for(const CandleLayout& candidate, const Sample& sample, const ColumnsToFind& find)
    -> std::optional<CandleColumns> {
  const std::optional<CandleColumns>& named = find.given ? find.given : sample.header;
  if (!named) return CandleColumns{};
  if (named->time_fields() != candidate.time_columns()) return std::nullopt;
  if (is_positional(*named)) return CandleColumns{};
  return named;
}

using OwnedRecords = std::vector<std::vector<std::vector<std::string>>>;

// Each separator's first records, with the header among them, if any.
auto take_samples(std::string_view text, bool complete, std::span<const CandleLayout> candidates,
                  std::size_t max_records, const ColumnsToFind& columns, OwnedRecords& owned)
    -> std::vector<Sample> {
  std::vector<Sample> samples;
  for (const char separator : kSeparators) {
    if (std::ranges::none_of(candidates,
                             [&](const CandleLayout& c) { return c.separator == separator; }))
      continue;
    Sample sample{separator, {}, 0, std::nullopt, {}};
    owned.push_back(sample_records(text, complete, separator, max_records, sample.lines));
    for (const auto& record : owned.back())
      sample.records.emplace_back(record.begin(), record.end());
    if (!columns.given && columns.from_header) {
      // A header: the first record that names the columns.
      for (std::size_t i = 0; i < sample.records.size(); ++i) {
        sample.header = columns_of_header(sample.records[i]);
        if (!sample.header) continue;
        sample.data_from = i + 1;
        break;
      }
    }
    samples.push_back(std::move(sample));
  }
  return samples;
}

auto sample_of(const std::vector<Sample>& samples, const CandleLayout& layout) -> const Sample& {
  return *std::ranges::find_if(samples,
                               [&](const Sample& s) { return s.separator == layout.separator; });
}

// Every candidate scored on the records after the header, read by its
// columns (by position when `by_name` is off): those that read the most.
auto score_candidates(std::span<const CandleLayout> candidates, const std::vector<Sample>& samples,
                      const ColumnsToFind& columns, bool by_name) -> LayoutDetection {
  std::vector<std::string_view> scratch;
  std::size_t best = 0;
  LayoutDetection found;
  for (CandleLayout candidate : candidates) {
    const Sample& sample = sample_of(samples, candidate);
    std::optional<CandleColumns> columns_read = CandleColumns{};
    if (by_name) columns_read = columns_for(candidate, sample, columns);
    if (!columns_read) continue;
    candidate.columns = *columns_read;
    std::optional<LayoutTimeReader> reader;
    if (!candidate.default_time) reader.emplace(candidate);
    std::size_t score = 0;
    for (std::size_t i = sample.data_from; i < sample.records.size(); ++i) {
      const auto& record = sample.records[i];
      if (record.size() < candidate.min_fields()) continue;
      score += reads_in(candidate, reader, arranged(candidate, record, scratch)) ? 1 : 0;
    }
    if (score == 0 || score < best) continue;
    if (score > best) found.tied.clear();
    best = score;
    found.tied.push_back(candidate);
  }
  return found;
}

// A header that names a known export settles a tie for the layout the export
// writes, when one of those tied is such a layout.
void settle_by_profile(std::vector<CandleLayout>& tied, const std::vector<Sample>& samples) {
  std::vector<CandleLayout> named;
  for (const CandleLayout& layout : tied) {
    const Sample& sample = sample_of(samples, layout);
    if (sample.header && profile_of_header(sample.records[sample.data_from - 1], layout))
      named.push_back(layout);
  }
  if (named.size() == 1) tied = std::move(named);
}

// What the records the layout found reads tell besides: decimal commas, and
// a header's prices checked against the rows and the profile it names.
void complete_layout(CandleLayout& layout, const Sample& sample, bool header_used) {
  std::vector<std::string_view> scratch;
  std::optional<LayoutTimeReader> reader;
  if (!layout.default_time) reader.emplace(layout);
  std::vector<std::vector<std::string_view>> read;
  for (std::size_t i = sample.data_from; i < sample.records.size(); ++i) {
    const auto& record = sample.records[i];
    if (record.size() >= layout.min_fields() &&
        reads_in(layout, reader, arranged(layout, record, scratch)))
      read.push_back(record);
  }
  // Decimal commas: a comma in a price of a record that the layout reads.
  for (const auto& record : read) {
    if (layout.separator == ',') break;
    const auto fields = arranged(layout, record, scratch);
    const auto prices = fields.subspan(
        layout.time_columns(), std::min<std::size_t>(5, fields.size() - layout.time_columns()));
    layout.decimal_comma =
        layout.decimal_comma || std::ranges::any_of(prices, [](std::string_view field) {
          return field.find(',') != std::string_view::npos;
        });
  }
  if (!header_used) return;
  const CandleColumns checked = checked_price_order(*sample.header, read, layout.decimal_comma);
  if (checked.contradicted()) layout.columns = checked;
  if (const auto profile = profile_of_header(sample.records[sample.data_from - 1], layout))
    layout.profile = std::uint8_t(*profile);
}

}  // namespace

auto detect_layout(std::string_view text, bool complete, std::span<const CandleLayout> candidates,
                   std::size_t max_records, const ColumnsToFind& columns) -> LayoutDetection {
  OwnedRecords owned;
  const std::vector<Sample> samples =
      take_samples(text, complete, candidates, max_records, columns, owned);
  LayoutDetection found = score_candidates(candidates, samples, columns, true);
  bool by_name = true;
  if (found.tied.empty() && !columns.given) {
    // A header whose time fields no layout reads so: by position, as ever.
    found = score_candidates(candidates, samples, columns, false);
    by_name = false;
  }
  if (found.tied.size() > 1) {
    prefer_narrower(found.tied, complete, [&](char separator) {
      const auto& sample =
          *std::ranges::find_if(samples, [&](const Sample& s) { return s.separator == separator; });
      return std::span(sample.records).subspan(sample.data_from);
    });
  }
  if (found.tied.size() > 1 && by_name) settle_by_profile(found.tied, samples);
  if (found.tied.size() > 1) return found;
  const bool none = found.tied.empty();
  CandleLayout layout = none ? CandleLayout{} : found.tied.front();
  found.tied.clear();
  if (none) {
    // Records that no layout reads; a whole file with none has nothing to
    // find, a start with none has more to come.
    layout.none_found = !complete || std::ranges::any_of(samples, [](const Sample& sample) {
      return !sample.records.empty();
    });
  } else {
    const Sample& sample = sample_of(samples, layout);
    complete_layout(layout, sample, by_name && sample.header.has_value() && !columns.given);
    if (sample.header) found.header_line = sample.lines[sample.data_from - 1];
  }
  found.layout = layout;
  return found;
}

}  // namespace talvorin
