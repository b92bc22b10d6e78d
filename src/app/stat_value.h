// A value for a statistic card: a count, or a number that may not be whole.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

namespace talvorin {

class StatValue {
 public:
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  StatValue(T value) {  // NOLINT: implicit, so callers write plain numbers
    if constexpr (std::signed_integral<T>) {
      negative_ = value < 0;
      magnitude_ =
          negative_ ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    } else {
      magnitude_ = value;
    }
  }
  StatValue(double value);  // NOLINT: implicit, as above

  // The card text: the count with comma groups, or "—" when not whole.
  [[nodiscard]] auto text() const -> std::string;

 private:
  bool whole_ = true;
  bool negative_ = false;
  std::uint64_t magnitude_ = 0;
};

}  // namespace talvorin
