// The exact sum of a bar's volumes: decimals added as decimals, never as
// binary fractions, and written with the most decimals of its terms
// ("1.5" + "2.25" is "3.75", "1.50" + "2" is "3.50"). A term that is not a
// number (report::DecimalNumber reads it) leaves the sum empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvorin::timeframe {

class VolumeSum {
 public:
  // Adds a volume field's text; false when it is not a number (or the sum
  // outgrows what is held: 10^19 with 18 decimals), which empties the sum.
  auto add(std::string_view text) -> bool;
  // Whether every term was a number.
  [[nodiscard]] auto valid() const -> bool { return valid_; }
  // The sum as text; empty when not valid.
  void append_text(std::string& out) const;

 private:
  static constexpr int kDecimals = 18;
  __int128 units_ = 0;  // the sum times 10^kDecimals
  int decimals_ = 0;  // the most of any term
  bool valid_ = true;
};

}  // namespace talvorin::timeframe
