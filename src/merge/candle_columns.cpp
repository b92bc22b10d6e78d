// Column lists read and written, and a mapped record's fields put in
// canonical order.
#include "merge/candle_columns.h"

#include <algorithm>

namespace talvorin {

namespace {

// Turns a list of column words into field numbers and back, and reorders records by those numbers.
// parse_columns fills the `at` table, one field number per column with kNone for an absent one,
// and the other functions read that table. arrange_fields defines the output order directly from
// it, while ColumnArranger::plan runs arrange_fields once on numbered placeholders and keeps the
// resulting order for records with the same field count.
constexpr std::size_t kTime = static_cast<std::size_t>(CandleColumn::time);
constexpr std::size_t kClock = static_cast<std::size_t>(CandleColumn::clock);
constexpr std::size_t kVolume = static_cast<std::size_t>(CandleColumn::volume);
constexpr std::size_t kOpen = static_cast<std::size_t>(CandleColumn::open);

auto trimmed(std::string_view word) -> std::string_view {
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  return word;
}

}  // namespace

// The highest mapped field number plus one, since fields count from 0; unmapped columns are passed
// over, and with none mapped the result is 0.
auto CandleColumns::min_fields() const -> std::size_t {
  std::size_t most = 0;
  for (const std::uint8_t field : at) {
    if (field != kNone) most = std::max<std::size_t>(most, field + 1U);
  }
  return most;
}

auto positional_columns(std::size_t time_fields) -> CandleColumns {
  CandleColumns columns;
  // With no clock field, every column after the time moves down by one, so volume goes from 6 to
  // 5. Any other count keeps the two-field default.
  if (time_fields == 1) columns.at = {0, CandleColumns::kNone, 1, 2, 3, 4, 5};
  return columns;
}

// Compares field numbers only, so a mapped list that names the usual order also counts. A list
// without volume does not, as its kNone differs from the positional number.
auto is_positional(const CandleColumns& columns) -> bool {
  return columns.at == positional_columns(columns.time_fields()).at;
}

auto parse_columns(std::string_view list) -> ParsedColumns {
  CandleColumns columns;
  columns.mapped = true;
  columns.source = CandleColumns::Source::given;
  columns.at.fill(CandleColumns::kNone);
  std::size_t field = 0;
  std::uint8_t date = CandleColumns::kNone;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view word = trimmed(list.substr(0, comma));
    // Checked before the number is stored, so it fits a uint8_t and can't equal kNone.
    if (field >= CandleColumns::kMostFields)
      return {std::nullopt, "more than " + std::to_string(CandleColumns::kMostFields) + " fields"};
    std::optional<std::size_t> column;
    // "date" is not among kColumnWords. Its field is held aside until the whole list is read,
    // because "time" may come before or after it.
    if (word == kDateWord) {
      if (date != CandleColumns::kNone) return {std::nullopt, "date is named twice"};
      date = std::uint8_t(field);
    } else if (!word.empty() && word != kSkipColumn) {
      const auto* const found = std::ranges::find(kColumnWords, word);
      if (found == kColumnWords.end())
        return {std::nullopt, "unknown column '" + std::string(word) + "'"};
      // kColumnWords follows CandleColumn order, so the word's index is also the column's index in
      // `at`.
      column = std::size_t(found - kColumnWords.begin());
    }
    if (column) {
      if (columns.at[*column] != CandleColumns::kNone)
        return {std::nullopt, std::string(word) + " is named twice"};
      columns.at[*column] = std::uint8_t(field);
    }
    ++field;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // "date" and "time": two fields; "datetime" alone: one.
  if (date != CandleColumns::kNone) {
    if (columns.at[kTime] != CandleColumns::kNone)
      return {std::nullopt, "datetime is named beside date"};
    if (columns.at[kClock] == CandleColumns::kNone)
      return {std::nullopt, "date is named without time"};
    columns.at[kTime] = date;
  } else if (columns.at[kClock] != CandleColumns::kNone) {
    if (columns.at[kTime] != CandleColumns::kNone)
      return {std::nullopt, "time is named beside datetime"};
    // "time" alone is the date and time in one field.
    columns.at[kTime] = columns.at[kClock];
    columns.at[kClock] = CandleColumns::kNone;
  }
  if (columns.at[kTime] == CandleColumns::kNone) return {std::nullopt, "no time column"};
  // The four prices lie between kOpen and kVolume; volume itself may be missing.
  for (std::size_t i = kOpen; i < kVolume; ++i) {
    if (columns.at[i] == CandleColumns::kNone)
      return {std::nullopt, "no " + std::string(kColumnWords[i]) + " column"};
  }
  return {columns, {}};
}

auto columns_name(const CandleColumns& columns) -> std::string {
  const std::size_t fields = columns.min_fields();
  // Fields no column claims stay "skip", and skips after the last mapped field are dropped:
  // "time,open,high,low,close,skip" comes back as "datetime,open,high,low,close".
  std::vector<std::string_view> words(fields, kSkipColumn);
  for (std::size_t i = 0; i < kCandleColumns; ++i) {
    const std::uint8_t field = columns.at[i];
    if (field == CandleColumns::kNone) continue;
    words[field] = kColumnWords[i];
  }
  // The loop wrote "datetime" here, which parse_columns refuses beside "time".
  if (columns.time_fields() == 2) words[columns.at[kTime]] = kDateWord;
  std::string name;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) name += ',';
    name += words[i];
  }
  return name;
}

void arrange_fields(const CandleColumns& columns, std::span<const std::string_view> fields,
                    std::vector<std::string_view>& out) {
  out.clear();
  // Which fields are taken, as a small set: a record of many fields keeps
  // the others in order.
  std::array<bool, CandleColumns::kMostFields> taken{};
  for (std::size_t i = 0; i < kCandleColumns; ++i) {
    const std::uint8_t field = columns.at[i];
    if (field == CandleColumns::kNone) {
      // An absent volume still takes a place, so the record's other fields can't slide into it; an
      // absent clock takes none.
      if (i == kVolume) out.emplace_back();
      continue;
    }
    taken[field] = true;
    out.push_back(fields[field]);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Field numbers past the end of `taken` can't be mapped, so those fields are always kept.
    if (i >= taken.size() || !taken[i]) out.push_back(fields[i]);
  }
}

// For "datetime,open,high,low,close" and six fields, the order becomes 0, 1, 2, 3, 4, kEmpty, 5.
// `fields` must be at least min_fields(), as arrange_fields indexes without checking.
void ColumnArranger::plan(std::size_t fields) {
  // The reference's order, from the fields' own numbers.
  std::vector<std::string_view> numbers;
  // Owns the text that `views` and `numbers` point into, so it must outlive both.
  std::vector<std::string> names(fields);
  for (std::size_t i = 0; i < fields; ++i) names[i] = std::to_string(i);
  const std::vector<std::string_view> views(names.begin(), names.end());
  arrange_fields(columns_, views, numbers);
  order_.clear();
  // A field number is never empty text, so an empty entry can only be the missing volume.
  for (const std::string_view number : numbers)
    order_.push_back(number.empty() ? kEmpty : std::stoul(std::string(number)));
  planned_for_ = fields;
}

}  // namespace talvorin
