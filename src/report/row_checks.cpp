// See row_checks.h.
#include "report/row_checks.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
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
  const char* p = text.data();
  const char* const end = p + text.size();
  std::ptrdiff_t price_decimals = -1;
  for (std::size_t field = 0; field < values.size(); ++field) {
    const char* const start = p;
    const char* point = nullptr;
    std::uint64_t value = 0;
    for (; p != end; ++p) {
      const unsigned digit = unsigned(static_cast<unsigned char>(*p)) - '0';
      if (digit <= 9) {
        value = value * 10 + digit;
      } else if (*p == '.' && point == nullptr) {
        point = p;
      } else {
        break;
      }
    }
    const std::ptrdiff_t digits = (p - start) - (point != nullptr ? 1 : 0);
    const std::ptrdiff_t decimals = point != nullptr ? p - point - 1 : 0;
    if (digits == 0 || digits > 19 || decimals > DecimalNumber::kDecimals) return std::nullopt;
    if (field < 4) {
      if (price_decimals >= 0 && decimals != price_decimals) return std::nullopt;
      price_decimals = decimals;
    }
    values[field] = value;
    // A comma after each of the first four, the text's end after the fifth.
    if (field + 1 == values.size()) break;
    if (p == end || *p != ',') return std::nullopt;
    ++p;
  }
  if (p != end) return std::nullopt;
  return values;
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// The high bit of each byte of `x` that equals `c`.
constexpr auto bytes_equal(std::uint64_t x, char c) -> std::uint64_t {
  const std::uint64_t y = x ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((y & ~kHighs) + ~kHighs) | y) & kHighs;
}

// The four prices as files mostly write them, eight bytes at a time: each
// digits with one point or none, shorter than eight bytes and followed by a
// comma, all four of one width with the point in one place. Each becomes its
// bytes in reading order, which compare as the numbers do. False for anything
// else (also for some of these), which is then read the long way.
auto read_same_width_prices(const char*& p, const char* end, std::array<std::uint64_t, 4>& keys,
                            bool& zero) -> bool {
  std::uint64_t shape = 0;  // of the first price: its comma and its point
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (end - p < 8) return false;
    std::uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
    const std::uint64_t commas = bytes_equal(x, ',');
    if (commas == 0) return false;
    const auto width = unsigned(std::countr_zero(commas)) / 8;  // 0 to 7
    if (width == 0) return false;
    const std::uint64_t in_field = kHighs & ((std::uint64_t{1} << (8 * width)) - 1);
    const std::uint64_t points = bytes_equal(x, '.') & in_field;
    // A byte that is not a digit has its high bit set here (a carry from a
    // byte before it only ever sets more, and such a byte fails anyway).
    const std::uint64_t t = x ^ (kOnes * '0');
    const std::uint64_t not_digits = ((t + kOnes * 0x76) | t) & in_field;
    // Digits only, or digits and one point.
    const bool two_points = (points & (points - 1)) != 0;
    if ((not_digits & ~points) != 0 || two_points || (width == 1 && points != 0)) return false;
    const std::uint64_t this_shape = commas | points;
    if (i == 0) shape = this_shape;
    if (this_shape != shape) return false;
    const std::uint64_t digit_bytes = ((in_field & ~points) >> 7) * 0xFF;
    zero = zero || (t & digit_bytes) == 0;
    keys[i] = __builtin_bswap64(x) >> (8 * (8 - width));
    p += width + 1;
  }
  return true;
}

// One more field, the volume: digits with at most one point, at most 19
// digits and DecimalNumber::kDecimals decimals, up to `end`.
auto plain_volume(const char* p, const char* end) -> bool {
  const char* point = nullptr;
  for (const char* c = p; c != end; ++c) {
    if (unsigned(static_cast<unsigned char>(*c)) - '0' <= 9) continue;
    if (*c != '.' || point != nullptr) return false;
    point = c;
  }
  const std::ptrdiff_t digits = (end - p) - (point != nullptr ? 1 : 0);
  return digits > 0 && digits <= 19 &&
         (point == nullptr || end - point - 1 <= DecimalNumber::kDecimals);
}

}  // namespace

auto failed_row_checks(std::string_view after_time) -> unsigned {
  const char* p = after_time.data();
  const char* const end = p + after_time.size();
  std::array<std::uint64_t, 4> keys{};
  bool zero = false;
  if (read_same_width_prices(p, end, keys, zero) && plain_volume(p, end)) {
    const auto [open, high, low, close] = keys;
    unsigned failed = 0;
    if (high < open || high < close) failed |= bit(RowCheck::high_below_open_or_close);
    if (low > open || low > close) failed |= bit(RowCheck::low_above_open_or_close);
    if (zero) failed |= bit(RowCheck::price_not_positive);
    return failed;
  }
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
