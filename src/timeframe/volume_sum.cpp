// See volume_sum.h.
#include "timeframe/volume_sum.h"

#include <algorithm>
#include <array>
#include <optional>

#include "report/decimal_number.h"

namespace talvorin::timeframe {

namespace {

// Sums volumes exactly by holding each as a 128-bit integer count of 10^-18. Each text given to
// add() goes through read_plain, with DecimalNumber as the fallback for other spellings, and
// append_text splits the total back into whole part and decimals. The first term that fails clears
// valid_, and from then on add() refuses and append_text writes nothing.
constexpr auto kPowers = [] {
  std::array<__int128, 38> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// `n` must be 0 to 37; the largest asked for is 37, for the limit in add().
constexpr auto pow10(int n) -> __int128 { return kPowers[std::size_t(n)]; }

// Units of 10^-18 of a plain "[+-]digits[.digits]" (no exponent), and its
// decimals; nothing for another text or one beyond what is held.
struct Plain {
  __int128 units = 0;
  int decimals = 0;
};

auto read_plain(std::string_view text) -> std::optional<Plain> {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  Plain plain;
  // At most 19 digits before the point and 18 after: each part in 64 bits.
  std::uint64_t whole = 0;
  int whole_digits = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Leading zeros are not counted, so "007" has one digit; 19 nines still fit in 64 bits.
    if ((whole != 0 || text[at] != '0') && ++whole_digits > 19) return std::nullopt;
    whole = whole * 10 + std::uint64_t(text[at] - '0');
  }
  const std::size_t whole_end = at;
  std::uint64_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // Trailing zeros count as decimals, so "1.50" has two.
      if (++plain.decimals > 18) return std::nullopt;
      fraction = fraction * 10 + std::uint64_t(text[at] - '0');
    }
  }
  // Refuses leftover characters and a text without digits, such as "." or "-"; "5." and ".5" pass.
  if (at != text.size() || (whole_end == 0 && plain.decimals == 0)) return std::nullopt;
  // "2.25" becomes 2 * 10^18 + 25 * 10^16.
  plain.units = __int128(whole) * pow10(18) + __int128(fraction) * pow10(18 - plain.decimals);
  if (negative) plain.units = -plain.units;
  return plain;
}

}  // namespace

auto VolumeSum::add(std::string_view text) -> bool {
  if (!valid_) return false;
  std::optional<Plain> plain = read_plain(text);
  if (!plain) {
    // Another way of writing a number ("1e3"): its plain form.
    if (const auto number = report::DecimalNumber::parse(text)) plain = read_plain(number->text());
  }
  constexpr __int128 kLimit = pow10(19 + kDecimals);
  // The addition cannot overflow before the check: the old sum and the term are each below 10^37
  // in size, and 2 * 10^37 fits in 128 bits.
  if (!plain || (units_ += plain->units) >= kLimit || units_ <= -kLimit) {
    valid_ = false;
    return false;
  }
  decimals_ = std::max(decimals_, plain->decimals);
  return true;
}

void VolumeSum::append_text(std::string& out) const {
  if (!valid_) return;
  __int128 units = units_;
  if (units < 0) {
    out += '-';
    units = -units;
  }
  const __int128 scale = pow10(kDecimals);
  __int128 whole = units / scale;
  std::string digits;
  // Runs at least once, so that a zero whole part is written as "0"; the digits come lowest first
  // and are appended reversed.
  do {
    digits += char('0' + int(whole % 10));
    whole /= 10;
  } while (whole != 0);
  out.append(digits.rbegin(), digits.rend());
  if (decimals_ == 0) return;
  out += '.';
  // The division is exact, as no term had more than decimals_ decimals: for 3.75, 75 * 10^16 /
  // 10^16 = 75.
  __int128 fraction = units % scale / pow10(kDecimals - decimals_);
  std::string decimals(std::size_t(decimals_), '0');
  // Filling from the right leaves the leading zeros in place: 1.05 has fraction 5, written "05".
  for (int i = decimals_ - 1; i >= 0; --i) {
    decimals[std::size_t(i)] = char('0' + int(fraction % 10));
    fraction /= 10;
  }
  out += decimals;
}

}  // namespace talvorin::timeframe
