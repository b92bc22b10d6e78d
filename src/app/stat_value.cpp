/*
 * Keeps a double as a sign and a 64-bit magnitude if it is whole, and prints those or a dash.
 */
#include "app/stat_value.h"

#include <cmath>

#include "text/count_format.h"

namespace talvorin {

// 2^64: the first magnitude a count cannot hold.
inline constexpr double kCountLimit = 18446744073709551616.0;

StatValue::StatValue(double value) {
  const double magnitude = std::fabs(value);
  // NaN and infinity fail here, as does 2^64, so the cast below stays in range.
  whole_ = std::isfinite(value) && std::floor(value) == value && magnitude < kCountLimit;
  if (whole_) {
    negative_ = value < 0;
    magnitude_ = static_cast<std::uint64_t>(magnitude);
  }
}

auto StatValue::text() const -> std::string {
  if (!whole_) return "\u2014";
  return (negative_ && magnitude_ != 0 ? "-" : "") + format_count(magnitude_);
}

}  // namespace talvorin
