// See row_checks.h.
#include "report/row_checks.h"

#include <algorithm>
#include <optional>

#include "report/decimal_number.h"

namespace talvorin::report {

namespace {

constexpr auto bit(RowCheck check) -> unsigned { return 1U << static_cast<unsigned>(check); }

}  // namespace

auto failed_row_checks(const RowFields& fields) -> unsigned {
  std::array<std::optional<DecimalNumber>, 5> n;
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = DecimalNumber::parse(fields.values[i]);
  const auto& [open, high, low, close, volume] = n;
  unsigned failed = 0;
  if (!open || !high || !low || !close || !volume) failed |= bit(RowCheck::not_a_number);
  if (high && ((open && *high < *open) || (close && *high < *close))) {
    failed |= bit(RowCheck::high_below_open_or_close);
  }
  if (low && ((open && *low > *open) || (close && *low > *close))) {
    failed |= bit(RowCheck::low_above_open_or_close);
  }
  const DecimalNumber zero;
  for (std::size_t i = 0; i < 4; ++i) {
    if (n[i] && *n[i] <= zero) failed |= bit(RowCheck::price_not_positive);
  }
  if (volume && volume->is_negative()) failed |= bit(RowCheck::volume_negative);
  return failed;
}

namespace {

// Fields 3 to 7 written plainly: exactly five fields of digits with at most
// one point, at most 19 digits and at most DecimalNumber::kDecimals decimals
// each (more is text to a DecimalNumber), the four prices with the same
// number of decimals. Each field's digits as one number: the prices compare as these.
auto read_plain_fields(std::string_view text) -> std::optional<std::array<std::uint64_t, 5>> {
  std::array<std::uint64_t, 5> values{};
  std::array<int, 5> decimals{};
  std::size_t field = 0;
  std::uint64_t value = 0;
  int digits = 0;
  int after_point = -1;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ',';
    if (c >= '0' && c <= '9') {
      value = value * 10 + std::uint64_t(c - '0');
      ++digits;
      if (after_point >= 0) ++after_point;
    } else if (c == '.' && after_point < 0) {
      after_point = 0;
    } else if (c == ',' && digits > 0 && digits <= 19 && after_point <= DecimalNumber::kDecimals &&
               field < values.size()) {
      values[field] = value;
      decimals[field] = after_point < 0 ? 0 : after_point;
      ++field;
      value = 0;
      digits = 0;
      after_point = -1;
    } else {
      return std::nullopt;
    }
  }
  if (field != values.size() || decimals[1] != decimals[0] || decimals[2] != decimals[0] ||
      decimals[3] != decimals[0]) {
    return std::nullopt;
  }
  return values;
}

}  // namespace

auto failed_row_checks(std::string_view after_time) -> unsigned {
  const auto plain = read_plain_fields(after_time);
  if (!plain) return failed_row_checks(split_after_time(after_time));
  // A plain volume is a number of 0 or more.
  const auto [open, high, low, close, volume] = *plain;
  unsigned failed = 0;
  if (high < open || high < close) failed |= bit(RowCheck::high_below_open_or_close);
  if (low > open || low > close) failed |= bit(RowCheck::low_above_open_or_close);
  if (open == 0 || high == 0 || low == 0 || close == 0) failed |= bit(RowCheck::price_not_positive);
  return failed;
}

void RowCheckTally::add(std::uint64_t line) {
  const std::size_t held = listed();
  ++count_;
  if (held == kListedLines && line >= lines_.back()) return;
  // Insert in order, the largest falling off the end when full.
  std::size_t at = held == kListedLines ? kListedLines - 1 : held;
  for (; at > 0 && lines_[at - 1] > line; --at) lines_[at] = lines_[at - 1];
  lines_[at] = line;
}

void add_failed_checks(RowCheckTallies& tallies, unsigned checks, std::uint64_t line) {
  for (std::size_t i = 0; checks != 0; ++i, checks >>= 1) {
    if ((checks & 1U) != 0) tallies[i].add(line);
  }
}

}  // namespace talvorin::report
