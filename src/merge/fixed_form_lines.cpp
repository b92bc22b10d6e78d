// See fixed_form_lines.h.
#include "merge/fixed_form_lines.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace talvorin {

namespace {

// A character below '0' wraps round to a large value ('/' gives 255), so a single test against 9
// rejects both sides.
auto digit(char c) -> int { return static_cast<unsigned char>(c - '0'); }

auto is_fixed_date(std::string_view date) -> bool {
  constexpr std::array<std::size_t, 8> kDigits = {0, 1, 2, 3, 5, 6, 8, 9};
  return date[4] == '.' && date[7] == '.' &&
         std::ranges::all_of(kDigits, [&](std::size_t at) { return digit(date[at]) <= 9; });
}

}  // namespace

auto FixedTimes::take_date(std::string_view date, std::string_view time) -> bool {
  // parse_candle_time alone would also accept ten bytes such as " 2024.1.05", which it trims.
  if (!is_fixed_date(date)) return false;
  const std::optional<CandleTime> checked = parse_candle_time(date, time);
  if (!checked) return false;
  // Stored only after both checks, so a refused date or time leaves the earlier date remembered.
  std::memcpy(&date_head_, date.data(), sizeof date_head_);
  std::memcpy(&date_tail_, date.data() + sizeof date_head_, sizeof date_tail_);
  date_ = *checked;
  has_date_ = true;
  return true;
}

}  // namespace talvorin
