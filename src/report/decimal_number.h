// Numbers in candle fields, read exactly: "1.085" and "1.08500" are the same
// price, and the difference of two prices is a decimal, not a binary
// fraction. Read without the locale, so "1.5" is one and a half everywhere.
// Any number of digits reads: a number below 10^19 with at most kDecimals
// decimals, as prices and volumes mostly are, is held in 128 bits; any other
// as its digits, compared and subtracted digit by digit.
#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin::report {

class DecimalNumber {
 public:
  // The most digits after the point that a number held in 128 bits has.
  static constexpr int kDecimals = 18;
  // The largest power of ten an "e" may give, either way.
  static constexpr int kMostExponent = 64;

  DecimalNumber() = default;

  // A number written as [+-]digits[.digits][e[+-]digits], with spaces or tabs
  // around it allowed, of any number of digits, its exponent at most
  // kMostExponent either way; nothing for other text.
  static auto parse(std::string_view text) -> std::optional<DecimalNumber>;
  // The same, without parse's one-pass reading of plain "digits.digits": the
  // reference the fast reading is checked against.
  static auto parse_general(std::string_view text) -> std::optional<DecimalNumber>;

  // |a - b|.
  static auto distance(const DecimalNumber& a, const DecimalNumber& b) -> DecimalNumber {
    // Both in 128 bits, the difference is below 2 * 10^(19 + kDecimals): it fits there.
    if (!a.wide_ && !b.wide_)
      return from_units(a.units_ > b.units_ ? a.units_ - b.units_ : b.units_ - a.units_);
    return wide_distance(a, b);
  }

  // The shortest plain form: "0.00003", "-2", "1.5"; never an exponent.
  [[nodiscard]] auto text() const -> std::string;
  void append_text(std::string& out) const;
  [[nodiscard]] auto to_double() const -> double;
  [[nodiscard]] auto is_zero() const -> bool { return units_ == 0 && !wide_; }
  [[nodiscard]] auto is_negative() const -> bool { return wide_ ? wide_->negative : units_ < 0; }

  // Numbers in 128 bits compare there, inline: prices mostly are.
  friend auto operator==(const DecimalNumber& a, const DecimalNumber& b) -> bool {
    if (!a.wide_ && !b.wide_) return a.units_ == b.units_;
    return wide_equal(a, b);
  }
  friend auto operator<=>(const DecimalNumber& a, const DecimalNumber& b) -> std::strong_ordering {
    if (!a.wide_ && !b.wide_) {
      return a.units_ < b.units_   ? std::strong_ordering::less
             : a.units_ > b.units_ ? std::strong_ordering::greater
                                   : std::strong_ordering::equal;
    }
    return wide_compare(a, b);
  }

  // A number as its digits: ±digits × 10^exponent, the digits with no zero
  // at either end (none for 0).
  struct Wide {
    bool negative = false;
    std::string digits;
    long exponent = 0;
  };

 private:
  // The one form of `wide`: in 128 bits when it fits there.
  static auto from_wide(Wide wide) -> DecimalNumber;
  // The number of `units` (see units_), of any size.
  static auto from_units(__int128 units) -> DecimalNumber {
    DecimalNumber number;
    number.units_ = units;
    if (units < kUnitsLimit && units > -kUnitsLimit) return number;
    return from_wide(number.as_wide());
  }
  // The operations where one of the numbers is held as its digits.
  static auto wide_equal(const DecimalNumber& a, const DecimalNumber& b) -> bool;
  static auto wide_compare(const DecimalNumber& a, const DecimalNumber& b) -> std::strong_ordering;
  static auto wide_distance(const DecimalNumber& a, const DecimalNumber& b) -> DecimalNumber;

  // 10^(19 + kDecimals): units_ stays below it either way.
  static constexpr __int128 kUnitsLimit = [] {
    __int128 limit = 1;
    for (int i = 0; i < 19 + kDecimals; ++i) limit *= 10;
    return limit;
  }();
  [[nodiscard]] auto as_wide() const -> Wide;

  // The value times 10^kDecimals, below 10^(19 + kDecimals) either way, when
  // wide_ is empty; a value held so is never held in wide_.
  __int128 units_ = 0;
  std::shared_ptr<const Wide> wide_;
};

}  // namespace talvorin::report
