// Where a candle's columns stand in an input's records: the time in one
// field or two, open, high, low, close and the volume, by field number.
// Most files write them in that order from field 1 ("by position", the
// plain case); a file with a header that names them otherwise, a profile of
// a known export or --columns says where they are, and each row is then
// rewritten in the canonical order: date, time, open, high, low, close,
// volume (empty when the input has none), then the record's other fields in
// their order, so that the output is still a valid input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin {

// The columns of a candle, in canonical order.
enum class CandleColumn : std::uint8_t { time, clock, open, high, low, close, volume };
inline constexpr std::size_t kCandleColumns = 7;

struct CandleColumns {
  static constexpr std::uint8_t kNone = 0xFF;  // a column the records do not hold
  static constexpr std::size_t kMostFields = 0xFE;  // a column stands in one of these

  // By position: the columns from field 1 on, in canonical order.
  bool mapped = false;
  // When mapped: the field of each column (CandleColumn order); `time` is
  // the date, or the date and time in one field; `clock` the time of day
  // when it has its own field, else kNone.
  std::array<std::uint8_t, kCandleColumns> at{0, 1, 2, 3, 4, 5, 6};
  // Where the mapping came from, for the summary and the report.
  enum class Source : std::uint8_t { position, header, given, profile };
  Source source = Source::position;
  // The fields of open, high, low and close as the header named them, when
  // the data contradicted it and another order was used (else all kNone).
  std::array<std::uint8_t, 4> header_prices{kNone, kNone, kNone, kNone};

  [[nodiscard]] auto of(CandleColumn column) const -> std::uint8_t {
    return at[static_cast<std::size_t>(column)];
  }
  // The fields that hold the time: 1 or 2.
  [[nodiscard]] auto time_fields() const -> std::size_t {
    return of(CandleColumn::clock) == kNone ? 1 : 2;
  }
  // Fewest fields a record has to hold every mapped column.
  [[nodiscard]] auto min_fields() const -> std::size_t;
  [[nodiscard]] auto contradicted() const -> bool { return header_prices[0] != kNone; }

  friend auto operator==(const CandleColumns&, const CandleColumns&) -> bool = default;
};

// The columns by position for a time in `time_fields` fields.
auto positional_columns(std::size_t time_fields) -> CandleColumns;

// Whether `columns` puts every column where it stands by position (then
// nothing needs to be moved).
auto is_positional(const CandleColumns& columns) -> bool;

// The words of a column list (--columns): one per field, in order.
inline constexpr std::string_view kSkipColumn = "skip";
inline constexpr std::array<std::string_view, kCandleColumns> kColumnWords = {
    "datetime", "time", "open", "high", "low", "close", "volume"};
inline constexpr std::string_view kDateWord = "date";

// Reads a column list: a word per field, comma-separated: "date" and "time"
// (two fields) or "datetime" (one), "open", "high", "low", "close", and
// optionally "volume"; "skip" (or an empty word) for a field kept among the
// others. Refused, with the reason, when a column is named twice, the time
// or a price is missing, or "time" comes without "date".
struct ParsedColumns {
  std::optional<CandleColumns> columns;
  std::string problem;  // when refused
};
auto parse_columns(std::string_view list) -> ParsedColumns;

// The list parse_columns reads back, one word per field up to the last
// mapped one: "date,time,open,close,high,low,volume".
auto columns_name(const CandleColumns& columns) -> std::string;

// A mapped record's fields in canonical order, into `out`: the time
// fields, the four prices, the volume (`empty` when none) and every other
// field in order. `fields` holds at least columns.min_fields().
void arrange_fields(const CandleColumns& columns, std::span<const std::string_view> fields,
                    std::vector<std::string_view>& out);

// The same, fast: the order of the fields worked out once for each count of
// fields, as the records of a file mostly have one. arrange_fields is its
// reference.
class ColumnArranger {
 public:
  explicit ColumnArranger(const CandleColumns& columns = {}) : columns_(columns) {}

  static constexpr std::size_t kEmpty = ~std::size_t{0};  // the volume a file lacks

  // For each field out, the field of `fields` records it comes from, or
  // kEmpty: arrange without the copy, for a caller that reads them once.
  auto order(std::size_t fields) -> std::span<const std::size_t> {
    if (fields != planned_for_) plan(fields);
    return order_;
  }

  void arrange(std::span<const std::string_view> fields, std::vector<std::string_view>& out) {
    if (fields.size() != planned_for_) plan(fields.size());
    out.resize(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) {
      if (order_[i] == kEmpty) {
        out[i] = {};
        continue;
      }
      // Pointer and size apart: the splitter wrote them so a moment ago, and
      // a load of both at once would wait for those writes to leave the core.
      const char* data = fields[order_[i]].data();
      std::size_t size = fields[order_[i]].size();
      asm("" : "+r"(data), "+r"(size));
      out[i] = std::string_view(data, size);
    }
  }

 private:
  void plan(std::size_t fields);

  CandleColumns columns_;
  std::size_t planned_for_ = ~std::size_t{0};
  std::vector<std::size_t> order_;  // for each field out, the field in, or kEmpty
};

}  // namespace talvorin
