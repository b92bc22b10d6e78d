// Numbers in candle fields, read exactly: "1.085" and "1.08500" are the same
// price, and the difference of two prices is a decimal, not a binary
// fraction. Read without the locale, so "1.5" is one and a half everywhere.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin::report {

class DecimalNumber {
 public:
  // The most digits after the point that a number may have.
  static constexpr int kDecimals = 18;

  DecimalNumber() = default;

  // A number written as [+-]digits[.digits][e[+-]digits], with spaces or tabs
  // around it allowed; nothing for other text, and for a value of 10^19 or more
  // or one with more than kDecimals digits after the point.
  static auto parse(std::string_view text) -> std::optional<DecimalNumber>;
  // The same, without parse's one-pass reading of plain "digits.digits": the
  // reference the fast reading is checked against.
  static auto parse_general(std::string_view text) -> std::optional<DecimalNumber>;

  // |a - b|.
  static auto distance(DecimalNumber a, DecimalNumber b) -> DecimalNumber;

  // The shortest plain form: "0.00003", "-2", "1.5"; never an exponent.
  [[nodiscard]] auto text() const -> std::string;
  void append_text(std::string& out) const;
  [[nodiscard]] auto to_double() const -> double;
  [[nodiscard]] auto is_zero() const -> bool { return units_ == 0; }
  [[nodiscard]] auto is_negative() const -> bool { return units_ < 0; }

  friend auto operator==(const DecimalNumber&, const DecimalNumber&) -> bool = default;
  friend auto operator<=>(const DecimalNumber& a, const DecimalNumber& b) -> std::strong_ordering {
    return a.units_ < b.units_   ? std::strong_ordering::less
           : a.units_ > b.units_ ? std::strong_ordering::greater
                                 : std::strong_ordering::equal;
  }

 private:
  // The value times 10^kDecimals: every number read fits with room to spare.
  __int128 units_ = 0;
};

}  // namespace talvorin::report
