// The price checks over the sampled records, for each of the 24 placings of
// the four price fields.
#include "merge/price_order.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace talvorin {

namespace {

// The prices are reached as at[kOpen] to at[kOpen + 3], so CandleColumn must keep them adjacent,
// in the order open, high, low, close.
constexpr std::size_t kOpen = static_cast<std::size_t>(CandleColumn::open);

auto number_of(std::string_view text, bool decimal_comma) -> std::optional<double> {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string copy(text);
  if (decimal_comma) std::ranges::replace(copy, ',', '.');
  double value = 0;
  const auto [end, error] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  // from_chars stops at the first character it cannot use and accepts "inf" and "nan", so the end
  // and finiteness tests are both needed. Empty text fails with an error.
  if (error != std::errc() || end != copy.data() + copy.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Whether open, high, low and close pass the checks.
auto passes(const std::array<double, 4>& p) -> bool {
  const double open = p[0];
  const double high = p[1];
  const double low = p[2];
  const double close = p[3];
  // Equal prices pass, so a flat candle fits every placing and favours none.
  return high >= open && high >= close && high >= low && low <= open && low <= close;
}

}  // namespace

auto checked_price_order(const CandleColumns& header,
                         std::span<const std::vector<std::string_view>> records, bool decimal_comma)
    -> CandleColumns {
  // The four price fields' numbers, by record: those that all hold one.
  std::array<std::uint8_t, 4> fields{};
  for (std::size_t i = 0; i < 4; ++i) fields[i] = header.at[kOpen + i];
  std::vector<std::array<double, 4>> numbers;
  for (const auto& record : records) {
    std::array<double, 4> values{};
    bool all = true;
    for (std::size_t i = 0; i < 4 && all; ++i) {
      // A record too short to hold a price field counts as having no number there and is left out
      // of the sample.
      const auto value =
          fields[i] < record.size() ? number_of(record[fields[i]], decimal_comma) : std::nullopt;
      all = value.has_value();
      if (all) values[i] = *value;
    }
    if (all) numbers.push_back(values);
  }
  if (numbers.empty()) return header;
  // How many records a placing passes: order[i], the header's price put in place i.
  const auto passing = [&](const std::array<std::size_t, 4>& order) {
    std::size_t count = 0;
    for (const auto& values : numbers) {
      count +=
          passes({values[order[0]], values[order[1]], values[order[2]], values[order[3]]}) ? 1 : 0;
    }
    return count;
  };
  std::array<std::size_t, 4> order = {0, 1, 2, 3};
  // The header stays only on a strict majority: of 10 records, 6 passing keep it, while 5 start
  // the search.
  if (2 * passing(order) > numbers.size()) return header;
  // Integer division makes this strict for small samples: below 100 records all must pass, while
  // 250 need 248.
  const std::size_t nearly_all = numbers.size() - numbers.size() / 100;
  std::size_t best_kept = 0;
  std::size_t best_count = 0;
  std::array<std::size_t, 4> best{};
  // Starting from the sorted order, next_permutation visits all 24 placings; `continue` still
  // advances it, as it jumps to the loop condition.
  do {
    if (passing(order) < nearly_all) continue;
    std::size_t kept = 0;
    // If the rows hold open, low, high, close, then {0, 2, 1, 3} keeps two places and beats {3, 2,
    // 1, 0}, which keeps none.
    for (std::size_t i = 0; i < 4; ++i) kept += order[i] == i ? 1 : 0;
    if (best_count == 0 || kept > best_kept) {
      best_kept = kept;
      best_count = 1;
      best = order;
    } else if (kept == best_kept) {
      ++best_count;
    }
  } while (std::ranges::next_permutation(order).found);
  // No match or a tie leaves the header alone. Rows holding high, open, close, low tie: {1, 0, 3,
  // 2} and {2, 0, 3, 1} both keep none.
  if (best_count != 1) return header;
  CandleColumns columns = header;
  columns.header_prices = fields;
  for (std::size_t i = 0; i < 4; ++i) columns.at[kOpen + i] = fields[best[i]];
  return columns;
}

}  // namespace talvorin
