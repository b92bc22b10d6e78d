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
