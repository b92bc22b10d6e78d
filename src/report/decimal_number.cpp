// See decimal_number.h.
#include "report/decimal_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace talvorin::report {

namespace {

// Turns decimal text into a whole count of 10^-18 units in a 128-bit integer and writes such
// counts back as the shortest plain text. parse reads plain digits with at most one point in a
// single pass and hands anything else to parse_general, which also deals with blanks, sign and
// exponent and refuses what does not fit. Both scale to the same unit, so comparing and
// subtracting are exact integer operations; a conversion to double is the one place where rounding
// can enter.
constexpr auto power_of_ten(int exponent) -> __int128 {
  __int128 value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

constexpr __int128 kOne = power_of_ten(DecimalNumber::kDecimals);
// The powers 10^0 to 10^18 in 64 bits, which holds them all, so the fast paths need no 128-bit
// power or division.
constexpr auto kPowers = [] {
  std::array<std::uint64_t, DecimalNumber::kDecimals + 1> powers{};
  for (std::size_t i = 0; i < powers.size(); ++i) powers[i] = std::uint64_t(power_of_ten(int(i)));
  return powers;
}();
// Values are kept below 10^19 so that any difference of two stays exact.
constexpr __int128 kLimit = power_of_ten(DecimalNumber::kDecimals + 19);

auto is_blank(char c) -> bool { return c == ' ' || c == '\t'; }

auto all_digits(std::string_view text) -> bool {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The power of ten after an "e": [+-]digits, at most 64 either way (beyond
// it no value fits); nothing for anything else.
auto exponent_value(std::string_view power) -> std::optional<int> {
  // from_chars takes a leading minus but not a plus, so the plus is removed here; the second check
  // keeps "+-5" from passing as -5.
  if (!power.empty() && power.front() == '+') {
    power.remove_prefix(1);
    if (!power.empty() && power.front() == '-') return std::nullopt;
  }
  int exponent = 0;
  const auto [end, error] = std::from_chars(power.data(), power.data() + power.size(), exponent);
  if (power.empty() || error != std::errc() || end != power.data() + power.size()) {
    return std::nullopt;
  }
  if (exponent > 64 || exponent < -64) return std::nullopt;
  return exponent;
}

// Digits as a number; 0 for none, nothing when there are too many.
auto digits_value(std::string_view digits) -> std::optional<std::uint64_t> {
  // An empty side of the point counts as 0, which lets ".5" and "5." through; the caller has
  // already refused text where both sides are empty.
  std::uint64_t value = 0;
  if (digits.empty()) return value;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void append_unsigned(std::string& out, unsigned __int128 value) {
  // The largest 128-bit value has 39 digits, so 40 bytes are enough. Digits are filled in from the
  // back, and the do loop writes "0" for zero.
  char digits[40];
  int at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(digits + at, digits + sizeof digits);
}

}  // namespace

auto DecimalNumber::parse(std::string_view text) -> std::optional<DecimalNumber> {
  // Prices as files write them take one pass; anything else, the general reading.
  std::uint64_t value = 0;
  int digits = 0;
  // -1 means that no point has been seen; from the point on this counts the digits after it. A
  // second point goes to parse_general, which refuses it.
  int decimals = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // This may wrap on very long text, which is defined for unsigned numbers and harmless, as
      // more than 19 digits are read again by parse_general.
      value = value * 10 + std::uint64_t(c - '0');
      ++digits;
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return parse_general(text);
    }
  }
  // 19 digits stay below 2^64; more, or too many decimals, need the general reading.
  if (digits == 0 || digits > 19 || decimals > kDecimals) return parse_general(text);
  DecimalNumber number;
  // "1.085" gives value 1085 with 3 decimals, times 10^15. At most 19 digits times at most 10^18
  // stays below kLimit, so no range check is needed.
  number.units_ = static_cast<__int128>(value) * kPowers[kDecimals - std::max(decimals, 0)];
  return number;
}

auto DecimalNumber::parse_general(std::string_view text) -> std::optional<DecimalNumber> {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);

  int exponent = 0;
  if (const std::size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
    const auto power = exponent_value(text.substr(e + 1));
    if (!power) return std::nullopt;
    exponent = *power;
    text = text.substr(0, e);
  }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);

  // The digits as one whole number, and where the point goes in it.
  int decimals = static_cast<int>(fraction.size()) - exponent;
  const auto whole_value = digits_value(whole);
  // The trailing zeros of the fraction are gone by now, so they do not count against the limit.
  // With at most 18 digits left, the sum below stays under 2 * 10^37 and fits 128 bits.
  if (!whole_value || fraction.size() > kDecimals) return std::nullopt;
  const auto fraction_value = digits_value(fraction);
  if (!fraction_value) return std::nullopt;
  __int128 digits =
      static_cast<__int128>(*whole_value) * power_of_ten(int(fraction.size())) + *fraction_value;
  // Trailing zeros of the whole part are moved into the exponent.
  while (decimals > kDecimals && digits != 0 && digits % 10 == 0) {
    // "1500e-20" starts as 1500 with 20 decimals and becomes 15 with 18, which can be held
    // exactly.
    digits /= 10;
    --decimals;
  }
  // Zero is zero under any accepted exponent; without this "0e-30" would be refused for its
  // decimals.
  if (digits == 0) decimals = 0;
  // Below -19 a nonzero number is at least 10^20, so it is refused before the scaling loop.
  if (decimals > kDecimals || decimals < -19) return std::nullopt;

  DecimalNumber number;
  number.units_ = digits;
  for (int i = decimals; i < kDecimals; ++i) {
    // Checking before each multiplication keeps the product under 10^38, inside the signed 128-bit
    // range. "1.5e3" arrives as 15 with -2 decimals and is multiplied by ten 20 times.
    if (number.units_ >= kLimit) return std::nullopt;
    number.units_ *= 10;
  }
  if (number.units_ >= kLimit) return std::nullopt;
  // "-0" stays plain 0 here, so it equals "0" and prints without a sign.
  if (negative) number.units_ = -number.units_;
  return number;
}

auto DecimalNumber::distance(DecimalNumber a, DecimalNumber b) -> DecimalNumber {
  DecimalNumber d;
  d.units_ = a.units_ > b.units_ ? a.units_ - b.units_ : b.units_ - a.units_;
  return d;
}

void DecimalNumber::append_text(std::string& out) const {
  const __int128 magnitude = units_ < 0 ? -units_ : units_;
  if (units_ < 0) out += '-';
  std::uint64_t fraction = 0;
  // Most values are below 18.4, where 64 bits do and divide much faster.
  if (magnitude <= std::numeric_limits<std::uint64_t>::max()) {
    const auto small = static_cast<std::uint64_t>(magnitude);
    append_unsigned(out, small / kPowers[kDecimals]);
    fraction = small % kPowers[kDecimals];
  } else {
    append_unsigned(out, static_cast<unsigned __int128>(magnitude / kOne));
    fraction = static_cast<std::uint64_t>(magnitude % kOne);
  }
  if (fraction == 0) return;
  // All 18 places are written, leading zeros included, and then the trailing zeros are cut:
  // 0.00003 leaves "00003" after the point. The cut needs no lower bound, as a fraction of zero
  // has already returned.
  char digits[kDecimals];
  for (int i = kDecimals - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  int used = kDecimals;
  while (digits[used - 1] == '0') --used;
  out += '.';
  out.append(digits, static_cast<std::size_t>(used));
}

auto DecimalNumber::text() const -> std::string {
  std::string out;
  append_text(out);
  return out;
}

auto DecimalNumber::to_double() const -> double {
  // Division truncates toward zero, so both parts carry the sign of the value: -1.5 splits into -1
  // and -0.5.
  const __int128 whole = units_ / kOne;
  const __int128 fraction = units_ % kOne;
  return static_cast<double>(whole) + static_cast<double>(fraction) / static_cast<double>(kOne);
}

}  // namespace talvorin::report
