// See decimal_number.h.
#include "report/decimal_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace talvorin::report {

namespace {

// Multiplies in a plain loop, so it can run at compile time. `exponent` must lie in 0 to 38, as
// 10^39 overflows 128 bits; the largest from_wide asks for is 36, for a single digit at 10^18.
constexpr auto power_of_ten(int exponent) -> __int128 {
  __int128 value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

constexpr __int128 kOne = power_of_ten(DecimalNumber::kDecimals);
// Kept in 64 bits, which still hold the largest entry, 10^18, so that append_text can divide small
// values without 128-bit arithmetic. parse indexes it by the number of decimals a text lacks.
constexpr auto kPowers = [] {
  std::array<std::uint64_t, DecimalNumber::kDecimals + 1> powers{};
  for (std::size_t i = 0; i < powers.size(); ++i) powers[i] = std::uint64_t(power_of_ten(int(i)));
  return powers;
}();

auto is_blank(char c) -> bool { return c == ' ' || c == '\t'; }

// True for empty text too: parse_general needs that to take ".5" and "5.", and refuses a lone "."
// by a check of its own.
auto all_digits(std::string_view text) -> bool {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The power of ten after an "e": [+-]digits, at most kMostExponent either
// way (so that a number's plain text stays short); nothing for anything else.
auto exponent_value(std::string_view power) -> std::optional<int> {
  if (!power.empty() && power.front() == '+') {
    power.remove_prefix(1);
    // from_chars reads a minus but no plus, so the plus is dropped first; without this check "+-5"
    // would then read as -5.
    if (!power.empty() && power.front() == '-') return std::nullopt;
  }
  int exponent = 0;
  const auto [end, error] = std::from_chars(power.data(), power.data() + power.size(), exponent);
  // An exponent too large for an int is refused by its error code, one with other text after its
  // digits by `end`.
  if (power.empty() || error != std::errc() || end != power.data() + power.size()) {
    return std::nullopt;
  }
  if (exponent > DecimalNumber::kMostExponent || exponent < -DecimalNumber::kMostExponent) {
    return std::nullopt;
  }
  return exponent;
}

// Fills the buffer from its back, as division gives the last digit first; 40 places are enough for
// the 39 digits of the largest 128-bit value. The loop runs at least once, so 0 is written as "0",
// which append_text needs for the whole part of 0.5.
void append_unsigned(std::string& out, unsigned __int128 value) {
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
  int decimals = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // Past 19 digits this may wrap around, which is defined for an unsigned type; the digit
      // count then discards the value.
      value = value * 10 + std::uint64_t(c - '0');
      ++digits;
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return parse_general(text);
    }
  }
  // 19 digits stay below 2^64; more, or too many decimals, are read the general way.
  if (digits == 0 || digits > 19 || decimals > kDecimals) return parse_general(text);
  DecimalNumber number;
  // Scales by the decimals the text lacks: "1.085" gives 1085 with 3 decimals, so it is multiplied
  // by 10^15. The cast comes first because the product can come near 10^37. Without a point
  // `decimals` is still -1, hence the max.
  number.units_ = static_cast<__int128>(value) * kPowers[kDecimals - std::max(decimals, 0)];
  return number;
}

auto DecimalNumber::parse_general(std::string_view text) -> std::optional<DecimalNumber> {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  const bool negative = !text.empty() && text.front() == '-';
  // Takes one sign only: a second stays in `whole` and fails all_digits.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);

  int exponent = 0;
  if (const std::size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
    const auto power = exponent_value(text.substr(e + 1));
    if (!power) return std::nullopt;
    exponent = *power;
    text = text.substr(0, e);
  }
  // Splits at the first point; a second one lands in `fraction`, where all_digits refuses it.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  // The digits as one whole number, and the power of ten it is multiplied by.
  Wide wide{negative, std::string(whole) + std::string(fraction),
            long(exponent) - long(fraction.size())};
  return from_wide(std::move(wide));
}

// Strips the zeros at both ends, then picks the form: "1.500" arrives as 1500 × 10^-3, becomes 15
// × 10^-1 and is held as units_ 15 × 10^17. wide_equal relies on a value having one form only, so
// results worked out digit by digit must pass through here.
auto DecimalNumber::from_wide(Wide wide) -> DecimalNumber {
  std::string& digits = wide.digits;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  const std::size_t last = digits.find_last_not_of('0');
  // Nothing but zeros gives the plain 0 without a sign, so "-0" equals "0".
  if (last == std::string::npos) return {};
  wide.exponent += long(digits.size() - last - 1);
  digits.resize(last + 1);
  DecimalNumber number;
  // Below 10^19 with at most kDecimals decimals: 128 bits hold it.
  if (wide.exponent >= -kDecimals && long(digits.size()) + wide.exponent <= 19) {
    for (const char c : digits) number.units_ = number.units_ * 10 + (c - '0');
    number.units_ *= power_of_ten(int(wide.exponent + kDecimals));
    if (wide.negative) number.units_ = -number.units_;
    return number;
  }
  number.wide_ = std::make_shared<const Wide>(std::move(wide));
  return number;
}

// Writes units_ as digits at 10^-18 and moves the trailing zeros into the exponent: 1.5 is 15 with
// 17 zeros, so 15 × 10^-1. from_units also calls it for units past kUnitsLimit, before from_wide
// gives them their form.
auto DecimalNumber::as_wide() const -> Wide {
  if (wide_) return *wide_;
  Wide wide{units_ < 0, {}, -kDecimals};
  if (units_ == 0) return {};
  append_unsigned(wide.digits, static_cast<unsigned __int128>(units_ < 0 ? -units_ : units_));
  const std::size_t last = wide.digits.find_last_not_of('0');
  wide.exponent += long(wide.digits.size() - last - 1);
  wide.digits.resize(last + 1);
  return wide;
}

namespace {

using Wide = DecimalNumber::Wide;

// |a| against |b|.
auto compare_magnitudes(const Wide& a, const Wide& b) -> std::strong_ordering {
  if (a.digits.empty() || b.digits.empty())
    return (a.digits.empty() ? 0 : 1) <=> (b.digits.empty() ? 0 : 1);
  // The place of the first digit, then the digits from it: no digit ends in 0.
  const long a_top = long(a.digits.size()) + a.exponent;
  const long b_top = long(b.digits.size()) + b.exponent;
  if (a_top != b_top) return a_top <=> b_top;
  // With the first digits at the same place, text order is number order: "145" comes before "15",
  // as 1.45 does before 1.5.
  return a.digits.compare(b.digits) <=> 0;
}

// The digits of `wide` down to the place 10^lowest, lowest at most its exponent.
auto digits_down_to(const Wide& wide, long lowest) -> std::string {
  return wide.digits + std::string(std::size_t(wide.exponent - lowest), '0');
}

// |a| + |b| (subtract: |a| - |b|, |a| at least |b|), of any size.
auto add_magnitudes(const Wide& a, const Wide& b, bool subtract) -> Wide {
  if (b.digits.empty()) return {false, a.digits, a.exponent};
  if (a.digits.empty()) return {false, b.digits, b.exponent};
  // Zeros bring both to the smaller exponent, so that their last digits share a place: 1000 and
  // 0.5 become "10000" and "5" at 10^-1.
  const long lowest = std::min(a.exponent, b.exponent);
  std::string x = digits_down_to(a, lowest);
  const std::string y = digits_down_to(b, lowest);
  if (x.size() < y.size()) x.insert(0, y.size() - x.size(), '0');
  int carry = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t at = x.size() - 1 - i;
    const int other = i < y.size() ? y[y.size() - 1 - i] - '0' : 0;
    int digit = (x[at] - '0') + (subtract ? -other - carry : other + carry);
    // When subtracting, this is a borrow: 0 - 5 gives -5, so 5 is written and 1 borrowed. "10000"
    // less "5" ends as "09995", which is 999.5.
    carry = subtract ? (digit < 0 ? 1 : 0) : (digit > 9 ? 1 : 0);
    digit += subtract ? carry * 10 : -carry * 10;
    x[at] = static_cast<char>('0' + digit);
  }
  // Only a sum gets here with a carry, as |a| is at least |b| in a difference. Zeros may remain at
  // either end for from_wide to strip.
  if (carry != 0) x.insert(0, 1, '1');
  return {false, std::move(x), lowest};
}

auto reversed(std::strong_ordering order) -> std::strong_ordering {
  if (order == std::strong_ordering::less) return std::strong_ordering::greater;
  if (order == std::strong_ordering::greater) return std::strong_ordering::less;
  return order;
}

auto sign_of(const DecimalNumber& n) -> int { return n.is_zero() ? 0 : n.is_negative() ? -1 : 1; }

}  // namespace

auto DecimalNumber::wide_equal(const DecimalNumber& a, const DecimalNumber& b) -> bool {
  // A number is held as its digits only when 128 bits cannot hold it.
  if (!a.wide_ || !b.wide_) return false;
  return a.wide_->negative == b.wide_->negative && a.wide_->exponent == b.wide_->exponent &&
         a.wide_->digits == b.wide_->digits;
}

auto DecimalNumber::wide_compare(const DecimalNumber& a, const DecimalNumber& b)
    -> std::strong_ordering {
  const int a_sign = sign_of(a);
  const int b_sign = sign_of(b);
  if (a_sign != b_sign) return a_sign <=> b_sign;
  const auto magnitudes = compare_magnitudes(a.as_wide(), b.as_wide());
  // Of two negative numbers the larger magnitude is the lesser: -3 comes before -2.
  return a_sign < 0 ? reversed(magnitudes) : magnitudes;
}

auto DecimalNumber::wide_distance(const DecimalNumber& a, const DecimalNumber& b) -> DecimalNumber {
  const Wide x = a.as_wide();
  const Wide y = b.as_wide();
  // On opposite sides of zero the magnitudes add up: 2 and -3 are 5 apart. If one is zero the
  // product is 0, and the subtraction below gives the other's digits.
  if (sign_of(a) * sign_of(b) < 0) return from_wide(add_magnitudes(x, y, false));
  // Swapped to keep add_magnitudes' condition that the first is at least the second.
  if (compare_magnitudes(x, y) == std::strong_ordering::less)
    return from_wide(add_magnitudes(y, x, true));
  return from_wide(add_magnitudes(x, y, true));
}

void DecimalNumber::append_text(std::string& out) const {
  if (wide_) {
    const Wide& w = *wide_;
    if (w.negative) out += '-';
    // The number of digits before the point. At 0 or below it tells the zeros after "0.": 3 ×
    // 10^-20 gives -19, so 19 zeros and then the 3.
    const long whole = long(w.digits.size()) + w.exponent;
    if (w.exponent >= 0) {
      out += w.digits;
      out.append(std::size_t(w.exponent), '0');
    } else if (whole <= 0) {
      out += "0.";
      out.append(std::size_t(-whole), '0');
      out += w.digits;
    } else {
      out.append(w.digits, 0, std::size_t(whole));
      out += '.';
      out.append(w.digits, std::size_t(whole));
    }
    return;
  }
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
  // All 18 places are filled first because leading zeros count, as in 0.00003; the trailing ones
  // are then cut. The fraction is not 0 here, so the cutting stops at a digit.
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
  if (wide_) {
    // The nearest double to the text; beyond a double's range, infinity or 0.
    const std::string plain = text();
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // The error does not tell which end of the range was passed; the place of the first digit
    // does: before the point the number is too large, after it too small.
    if (error == std::errc::result_out_of_range) {
      const bool huge = long(wide_->digits.size()) + wide_->exponent > 0;
      value = huge ? std::numeric_limits<double>::infinity() : 0.0;
      if (wide_->negative) value = -value;
    }
    return value;
  }
  // Division truncates toward zero, so both parts carry the sign: -1.5 is -1 and -0.5.
  const __int128 whole = units_ / kOne;
  const __int128 fraction = units_ % kOne;
  return static_cast<double>(whole) + static_cast<double>(fraction) / static_cast<double>(kOne);
}

}  // namespace talvorin::report
