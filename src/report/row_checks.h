// The checks a candle row should pass, made on every row a merge accepts (for
// the report only: a row that fails them is merged as any other): high at or
// above open and close, low at or below them, prices above 0, a volume of 0
// or more, and fields 3 to 7 numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/duplicate_rows.h"

namespace talvorin::report {

enum class RowCheck {
  high_below_open_or_close,
  low_above_open_or_close,
  price_not_positive,
  volume_negative,
  not_a_number,
};
inline constexpr std::size_t kRowChecks = 5;
// As the report names them.
inline constexpr std::array<const char*, kRowChecks> kRowCheckNames = {
    "high_below_open_or_close", "low_above_open_or_close", "price_not_positive", "volume_negative",
    "not_a_number"};
// In words.
inline constexpr std::array<const char*, kRowChecks> kRowCheckWords = {
    "high below open or close", "low above open or close", "a price of 0 or less",
    "a negative volume", "a field of 3 to 7 that is not a number"};

// The checks a row fails, bit i for RowCheck i. A check that needs a field
// that is not a number is not made: that row fails not_a_number instead.
auto failed_row_checks(const RowFields& fields) -> unsigned;

// The same for a row's fields_after_time. Rows as files write them (seven
// plain fields, the prices with as many decimals) are checked in one pass
// over the text; others are split and read as above, the reference this
// fast path is checked against.
auto failed_row_checks(std::string_view after_time) -> unsigned;

// The same for a whole row in output form: failed_row_checks of its
// fields_after_time, a usual row read in one pass.
auto failed_row_checks_of_row(std::string_view row_text) -> unsigned;

// The rows of one input that failed one check: how many, and the first lines.
class RowCheckTally {
 public:
  static constexpr std::size_t kListedLines = 5;

  void add(std::uint64_t line);

  [[nodiscard]] auto count() const -> std::uint64_t { return count_; }
  // The smallest kListedLines lines, ascending; rows come in time order, not
  // always in line order.
  [[nodiscard]] auto lines() const -> std::array<std::uint64_t, kListedLines> { return lines_; }
  [[nodiscard]] auto listed() const -> std::size_t {
    return count_ < kListedLines ? static_cast<std::size_t>(count_) : kListedLines;
  }

 private:
  std::uint64_t count_ = 0;
  std::array<std::uint64_t, kListedLines> lines_{};
};

using RowCheckTallies = std::array<RowCheckTally, kRowChecks>;

// Adds a row at `line` that failed `checks` to `tallies`.
void add_failed_checks(RowCheckTallies& tallies, unsigned checks, std::uint64_t line);

}  // namespace talvorin::report
