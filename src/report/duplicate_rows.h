// Two rows of one timestamp, compared as a trader would: the same text after
// the time (identical), the same numbers with prices within a tolerance
// (equal), or a conflict, told by what differs.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "report/decimal_number.h"

namespace talvorin::report {

// The fields after the date and the time of a row in output form; two rows
// of one timestamp are identical duplicates when these are equal.
auto fields_after_time(std::string_view row_text) -> std::string_view;

// An accepted row in output form, cut into the fields it is compared by. Each
// is a span of the row's text, quotes and all, so it is a CSV field as it is.
struct RowFields {
  std::array<std::string_view, 5> values;  // fields 3 to 7: open, high, low, close, volume
  std::string_view rest;  // fields 8 onward, commas and all
  bool has_rest = false;  // whether there is a field 8, perhaps empty
};

// `row_text` holds at least seven fields, as every accepted row does.
auto split_row(std::string_view row_text) -> RowFields;
// The same from `text`, the fields_after_time of a row.
auto split_after_time(std::string_view text) -> RowFields;

enum class DuplicateKind { identical, equal, conflicting };
// Their names in the report, by DuplicateKind.
inline constexpr std::array<const char*, 3> kDuplicateKindNames = {"identical", "equal",
                                                                   "conflicting"};

// What makes a conflict: the first that holds of a price (fields 3 to 6,
// numbers on both rows) further apart than the tolerance, different volumes
// (numbers on both rows), or anything else (a field of 3 to 7 that is not a
// number on one of them differs, or fields 8 onward differ).
enum class Differs { prices, volume, other };
// Their names in the report and the conflicts file, by Differs.
inline constexpr std::array<const char*, 3> kDiffersNames = {"prices", "volume", "other"};

struct DuplicateComparison {
  DuplicateKind kind = DuplicateKind::identical;
  Differs differs = Differs::other;  // of a conflict
  // The largest difference of the prices that are numbers on both rows.
  std::optional<DecimalNumber> max_price_diff;
};

// Compares the fields of two rows that are not identical.
auto compare_rows(const RowFields& kept, const RowFields& dropped,
                  const DecimalNumber& price_tolerance) -> DuplicateComparison;

// Whether two rows whose four prices are written alike conflict, as
// compare_rows of their split fields finds it with any tolerance of 0 or
// more, from their volumes and the fields after them alone: nothing is split
// and the prices are not read. Takes fields_after_time of each row; nothing
// when a price is written otherwise, a field is quoted or a row has fewer
// than five fields. For a count of conflicts, where the largest difference
// of prices (0 here) is not wanted.
auto conflict_beside_equal_prices(std::string_view kept_after, std::string_view dropped_after)
    -> std::optional<bool>;

}  // namespace talvorin::report
