// See plain_lines.h.
#include "merge/plain_lines.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace talvorin {

namespace {

// The cast wraps anything below '0' round to a large value, so a single test against 9 rejects
// every non-digit: '/' gives 255 and ':' gives 10.
auto digit(char c) -> int { return static_cast<unsigned char>(c - '0'); }

// Two ASCII digits at `p`; 100 or more when either is not a digit.
auto two_digits(const char* p) -> int {
  const int high = digit(p[0]);
  const int low = digit(p[1]);
  return high > 9 || low > 9 ? 100 : high * 10 + low;
}

// Indexes up to 9 unchecked, so the caller must have made sure of ten characters.
auto is_fixed_date(std::string_view date) -> bool {
  constexpr std::array<std::size_t, 8> kDigits = {0, 1, 2, 3, 5, 6, 8, 9};
  return date[4] == '.' && date[7] == '.' &&
         std::ranges::all_of(kDigits, [&](std::size_t at) { return digit(date[at]) <= 9; });
}

}  // namespace

auto FixedTimes::read(std::string_view date, std::string_view time) -> std::optional<CandleTime> {
  if (date.size() != 10 || time.size() != 5 || time[2] != ':') return std::nullopt;
  std::uint64_t head = 0;
  std::uint16_t tail = 0;
  std::memcpy(&head, date.data(), sizeof head);
  std::memcpy(&tail, date.data() + sizeof head, sizeof tail);
  // The ten date bytes are compared as two integers, so a row with the same date as the last one
  // parsed skips the full parse and only its time is examined.
  if (!has_date_ || head != date_head_ || tail != date_tail_) {
    if (!is_fixed_date(date)) return std::nullopt;
    const std::optional<CandleTime> checked = parse_candle_time(date, time);
    if (!checked) return std::nullopt;
    // Stored only after a successful parse, so a bad row leaves the remembered date usable.
    date_head_ = head;
    date_tail_ = tail;
    date_ = *checked;
    has_date_ = true;
  }
  const int hour = two_digits(time.data());
  const int minute = two_digits(time.data() + 3);
  // The 100 that two_digits gives for a non-digit fails both limits.
  if (hour > 23 || minute > 59) return std::nullopt;
  return CandleTime{date_.year, date_.month, date_.day, hour, minute};
}

}  // namespace talvorin
