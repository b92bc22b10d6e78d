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

auto is_separator(char c) -> bool { return std::ranges::find(kSeparators, c) != kSeparators.end(); }

auto date_spelling(DateOrder order, char mark) -> std::string {
  const auto* const form =
      std::ranges::find_if(kDateForms, [&](const DateForm& f) { return f.order == order; });
  std::string text;
  for (std::size_t i = 0; i < form->parts.size(); ++i) {
    if (i != 0 && mark != '\0') text.push_back(mark);
    text.append(form->parts[i]);
  }
  return text;
}

auto clock_spelling(const CandleLayout& layout) -> std::string_view {
  for (const ClockForm& form : kClockForms) {
    if (form.colons == layout.colons && form.parts == layout.time_parts) return form.spelling;
  }
  return {};
}

// A shape for LayoutTimeReader: the date's letters as they are, the clock's
// H M S m as h n s f.
auto clock_shape(std::string_view spelling) -> std::string {
  std::string shape(spelling);
  for (char& c : shape) {
    c = c == 'H' ? 'h' : c == 'M' ? 'n' : c == 'S' ? 's' : c == 'm' ? 'f' : c;
  }
  return shape;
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
  asm("" : "+r"(data), "+r"(size));
  to = std::string_view(data, size);
}

// The reading of the numbers year, month, day, hour, minute, second and
// millisecond; `date_ok`: the date is known to be on the calendar.
auto reading_of(const std::array<int, 7>& n, bool date_ok = false) -> LayoutReading {
  using namespace std::chrono;
  if (!date_ok) {
    const year_month_day date{year{n[0]}, month{unsigned(n[1])}, day{unsigned(n[2])}};
    if (n[0] < 1 || !date.ok()) return {};
  }
  if (n[3] > 23 || n[4] > 59 || n[5] > 59) return {};
  const CandleTime time{n[0], n[1], n[2], n[3], n[4]};
  const bool on_minute = n[5] == 0 && n[6] == 0;
  return {on_minute ? LayoutReading::Status::ok : LayoutReading::Status::off_minute, time};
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
  bool dated = false;
  for (const DateForm& date : kDateForms) {
    const DateOrder order = date.order;
    for (const char mark : kDateMarks) {
      const std::string spelling = date_spelling(order, mark);
      if (dated || !rest.starts_with(spelling)) continue;
      layout.order = order;
      layout.date_mark = mark;
      rest.remove_prefix(spelling.size());
      dated = true;
    }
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
  const auto* const form = std::ranges::find_if(
      kClockForms, [&](const ClockForm& f) { return rest.starts_with(f.spelling); });
  if (form == kClockForms.end()) return std::nullopt;
  layout.colons = form->colons;
  layout.time_parts = form->parts;
  rest.remove_prefix(form->spelling.size());
  if (layout.join == 'T' && rest.starts_with('Z')) {
    layout.zulu = true;
    rest.remove_prefix(1);
  }
  if (layout.join == '\0') {
    if (!rest.empty() && rest != std::string_view(&layout.separator, 1)) return std::nullopt;
  } else if (!take_separator(rest)) {
    return std::nullopt;
  }
  layout.default_time = layout.join == '\0' && layout.order == DateOrder::ymd &&
                        layout.date_mark == '.' && layout.colons && layout.time_parts == 2;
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
    name = date_spelling(layout.order, layout.date_mark);
    name.push_back(one_field ? layout.join : layout.separator);
    name.append(clock_spelling(layout));
    if (layout.zulu) name.push_back('Z');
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
  std::string date = date_spelling(layout.order, layout.date_mark);
  const std::string clock = clock_shape(clock_spelling(layout));
  two_columns_ = layout.join == '\0';
  date_size_ = date.size();
  if (two_columns_) {
    first_ = shape_of(date);
    second_ = shape_of(clock);
    return;
  }
  date.push_back(layout.join);
  date.append(clock);
  if (layout.zulu) date.push_back('Z');
  first_ = shape_of(date);
  // The same shape with the date's marks and numbers left out.
  clock_ = first_;
  std::erase_if(clock_.marks, [&](const auto& mark) { return mark.first < date_size_; });
  for (std::size_t n = 0; n < 3; ++n) clock_.numbers[n] = {0, 0};
}

auto LayoutTimeReader::shape_of(std::string_view spelling) -> Shape {
  constexpr std::string_view kLetters = "YMDhnsf";
  Shape shape;
  shape.size = spelling.size();
  for (std::size_t i = 0; i < spelling.size(); ++i) {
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
  return true;
}

auto LayoutTimeReader::read(std::span<const std::string_view> fields) const -> LayoutReading {
  if (layout_.default_time) {
    const auto time = parse_candle_time(fields[0], fields[1]);
    return time ? LayoutReading{LayoutReading::Status::ok, *time} : LayoutReading{};
  }
  if (layout_.clock != CandleLayout::Clock::date_time) return read_epoch(trimmed(fields[0]));
  std::array<int, 7> values{};
  const std::string_view first = trimmed(fields[0]);
  if (date_known_ && first.size() >= date_size_ &&
      std::memcmp(first.data(), date_text_.data(), date_size_) == 0) {
    std::copy(date_.begin(), date_.end(), values.begin());
    const bool clock =
        two_columns_ ? first.size() == date_size_ && match(second_, trimmed(fields[1]), values)
                     : match(clock_, first, values);
    return clock ? reading_of(values, true) : LayoutReading{};
  }
  if (!match(first_, first, values)) return {};
  if (two_columns_ && !match(second_, trimmed(fields[1]), values)) return {};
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
  constexpr std::size_t kMaxDigits = 18;  // well inside 64 bits
  if (field.empty() || field.size() > kMaxDigits) return {};
  std::uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + std::uint64_t(c - '0');
  }
  bool on_minute = true;
  if (layout_.clock == CandleLayout::Clock::epoch_ms) {
    on_minute = value % 1000 == 0;
    value /= 1000;
  }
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
  if (!same_date && !write_canonical_time(time_text_.data(), time)) {
    append_canonical_time(parts_, time);
    fields_[0] = std::string_view(parts_.data(), 10);
    fields_[1] = std::string_view(parts_.data() + 11, 5);
    date_ = {};
    return;
  }
  date_ = time;
  // Rows come in runs of one day: mostly only the time of day is new.
  write_clock_text(time_text_.data() + 11, std::size_t(time.hour) * 60 + std::size_t(time.minute));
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

// Every layout of date and time with one separator, the plain one first.
void add_date_time_layouts(std::vector<CandleLayout>& all, char separator) {
  CandleLayout plain;
  plain.separator = separator;
  all.push_back(plain);
  constexpr std::pair<char, bool> kJoins[] = {
      {'\0', false}, {' ', false}, {'T', false}, {'T', true}};
  for (const DateForm& date : kDateForms) {
    const DateOrder order = date.order;
    for (const char mark : kDateMarks) {
      for (const auto& [join, zulu] : kJoins) {
        for (const ClockForm& form : kClockForms) {
          const bool is_plain = join == '\0' && order == DateOrder::ymd && mark == '.' &&
                                form.colons && form.parts == 2;
          if (is_plain) continue;
          all.push_back(CandleLayout{CandleLayout::Clock::date_time, separator, false, false, order,
                                     mark, join, zulu, form.colons, form.parts});
        }
      }
    }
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

// The first records of a text split with one separator, owning their fields.
auto sample_records(std::string_view text, bool complete, char separator, std::size_t max_records)
    -> std::vector<std::vector<std::string>> {
  std::vector<std::vector<std::string>> records;
  RecordSplitter splitter(kMaxFieldChars, separator);
  const auto keep = [&] {
    const auto fields = splitter.fields();
    if (!fields.empty()) records.emplace_back(fields.begin(), fields.end());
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

// Whether the record's time columns read in the layout, on the minute or not.
// An epoch time is taken for one only with the digits of the years 1973 to
// 2286, in seconds or in milliseconds: any number would read as one.
auto reads_in(const CandleLayout& layout, const std::optional<LayoutTimeReader>& reader,
              std::span<const std::string_view> fields) -> bool {
  if (fields.size() < layout.min_fields()) return false;
  if (layout.clock != CandleLayout::Clock::date_time) {
    const std::size_t digits =
        trimmed(fields[0]).size() - (layout.clock == CandleLayout::Clock::epoch_ms ? 3 : 0);
    if (digits < 9 || digits > 10) return false;
  }
  if (!reader) return parse_candle_time(fields[0], fields[1]).has_value();
  return reader->read(fields).status != LayoutReading::Status::bad;
}

}  // namespace

namespace {

// One separator's records: those before a header, the header, and the rest.
struct Sample {
  char separator;
  std::vector<std::vector<std::string_view>> records;
  std::size_t data_from = 0;  // the first record after the header, if any
  std::optional<CandleColumns> header;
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

// The record's fields as the layout's columns put them: in canonical order
// when mapped, else as they are.
auto arranged(const CandleLayout& layout, std::span<const std::string_view> record,
              std::vector<std::string_view>& scratch) -> std::span<const std::string_view> {
  if (!layout.columns.mapped || record.size() < layout.columns.min_fields()) return record;
  arrange_fields(layout.columns, record, scratch);
  return scratch;
}

}  // namespace

namespace {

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
    owned.push_back(sample_records(text, complete, separator, max_records));
    Sample sample{separator, {}, 0, std::nullopt};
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
  }
  found.layout = layout;
  return found;
}

}  // namespace talvorin
