// See row_checks.h.
#include "report/row_checks.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>

#include "report/decimal_number.h"
#include "report/row_masks.h"

namespace talvorin::report {

namespace {

constexpr auto bit(RowCheck check) -> unsigned { return 1U << static_cast<unsigned>(check); }

}  // namespace

auto failed_row_checks(const RowFields& fields) -> unsigned {
  std::array<std::optional<DecimalNumber>, 5> n;
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = DecimalNumber::parse(fields.values[i]);
  const auto& [open, high, low, close, volume] = n;
  unsigned failed = 0;
  if (!open || !high || !low || !close || !volume) failed |= bit(RowCheck::not_a_number);
  if (high && ((open && *high < *open) || (close && *high < *close))) {
    failed |= bit(RowCheck::high_below_open_or_close);
  }
  if (low && ((open && *low > *open) || (close && *low > *close))) {
    failed |= bit(RowCheck::low_above_open_or_close);
  }
  const DecimalNumber zero;
  for (std::size_t i = 0; i < 4; ++i) {
    if (n[i] && *n[i] <= zero) failed |= bit(RowCheck::price_not_positive);
  }
  if (volume && volume->is_negative()) failed |= bit(RowCheck::volume_negative);
  return failed;
}

namespace {

// Fields 3 to 7 written plainly: exactly five fields of digits with at most
// one point, the four prices with at most 19 digits (so that 64 bits hold
// them) and the same number of decimals. Each price's digits as one number:
// the prices compare as these. The volume, a number of 0 or more of any
// length, is not read.
auto read_fixed_form_fields(std::string_view text) -> std::optional<std::array<std::uint64_t, 5>> {
  std::array<std::uint64_t, 5> values{};
  const char* p = text.data();
  const char* const end = p + text.size();
  std::ptrdiff_t price_decimals = -1;
  for (std::size_t field = 0; field < values.size(); ++field) {
    const char* const start = p;
    const char* point = nullptr;
    std::uint64_t value = 0;
    for (; p != end; ++p) {
      const unsigned digit = unsigned(static_cast<unsigned char>(*p)) - '0';
      if (digit <= 9) {
        value = value * 10 + digit;
      } else if (*p == '.' && point == nullptr) {
        point = p;
      } else {
        break;
      }
    }
    const std::ptrdiff_t digits = (p - start) - (point != nullptr ? 1 : 0);
    const std::ptrdiff_t decimals = point != nullptr ? p - point - 1 : 0;
    if (digits == 0 || (field < 4 && digits > 19)) return std::nullopt;
    if (field < 4) {
      if (price_decimals >= 0 && decimals != price_decimals) return std::nullopt;
      price_decimals = decimals;
    }
    values[field] = value;
    // A comma after each of the first four, the text's end after the fifth.
    if (field + 1 == values.size()) break;
    if (p == end || *p != ',') return std::nullopt;
    ++p;
  }
  if (p != end) return std::nullopt;
  return values;
}

// The fields as files mostly write them, in one pass over at most 64 bytes:
// five fields of digits and at most one point, the four prices of one width
// of at most 8 bytes with the point in one place, the volume of any length
// (a number of 0 or more). The prices then compare as
// their bytes in reading order. Nothing for anything else (also for some of
// these), which is then read the long way.
// `m` holds the masks of `text`, bit 0 for its first byte.
[[gnu::always_inline]] inline auto checks_in_one_pass(std::string_view text, const ByteMasks& m)
    -> std::optional<unsigned> {
  const std::size_t n = text.size();
  if (n < 9) return std::nullopt;
  const std::uint64_t in_text = low_bits(n);
  if (((m.commas | m.points | m.digits) & in_text) != in_text) return std::nullopt;
  // Four commas, the ends of the four prices (no popcount: it is a call
  // where the instruction is not taken for granted).
  std::uint64_t commas = m.commas & in_text;
  std::array<std::size_t, 4> ends{};
  for (std::size_t& end : ends) {
    if (commas == 0) return std::nullopt;
    end = std::size_t(std::countr_zero(commas));
    commas &= commas - 1;
  }
  if (commas != 0) return std::nullopt;
  const std::size_t width = ends[0];
  if (width == 0 || width > 8) return std::nullopt;
  for (std::size_t i = 1; i < ends.size(); ++i) {
    if (ends[i] - ends[i - 1] != width + 1) return std::nullopt;
  }
  const std::uint64_t field = low_bits(width);
  const std::uint64_t point = m.points & field;
  if ((point & (point - 1)) != 0 || (width == 1 && point != 0)) return std::nullopt;
  const std::uint64_t digits = field & ~point;
  std::array<std::uint64_t, 4> keys{};
  bool zero = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t start = i * (width + 1);
    if (((m.points >> start) & field) != point) return std::nullopt;
    zero = zero || ((m.zeros >> start) & digits) == digits;
    // The price's bytes in reading order: eight read from its start, or
    // eight ending at its end, whichever lie in the text.
    std::uint64_t bytes = 0;
    if (start + 8 <= n) {
      std::memcpy(&bytes, text.data() + start, sizeof bytes);
      keys[i] = __builtin_bswap64(bytes) >> (8 * (8 - width));
    } else if (start + width >= 8) {
      std::memcpy(&bytes, text.data() + start + width - 8, sizeof bytes);
      keys[i] = __builtin_bswap64(bytes) & low_bits(8 * width);
    } else {
      return std::nullopt;
    }
  }
  const std::size_t volume_start = ends[3] + 1;
  const std::size_t volume_size = n - volume_start;
  const std::uint64_t volume_point = (m.points >> volume_start) & low_bits(volume_size);
  const std::size_t volume_digits = volume_size - (volume_point != 0 ? 1 : 0);
  if ((volume_point & (volume_point - 1)) != 0 || volume_digits == 0) return std::nullopt;
  const auto [open, high, low, close] = keys;
  unsigned failed = 0;
  if (high < open || high < close) failed |= bit(RowCheck::high_below_open_or_close);
  if (low > open || low > close) failed |= bit(RowCheck::low_above_open_or_close);
  if (zero) failed |= bit(RowCheck::price_not_positive);
  return failed;
}

}  // namespace

auto failed_row_checks(std::string_view after_time) -> unsigned {
  const std::size_t n = after_time.size();
  if (n >= kFewestMaskBytes && n <= kMostMaskBytes) {
    if (const auto failed = checks_in_one_pass(after_time, masks_of(after_time.data(), n)))
      return *failed;
  }
  const auto plain = read_fixed_form_fields(after_time);
  if (!plain) return failed_row_checks(split_after_time(after_time));
  // A plain volume is a number of 0 or more.
  const auto [open, high, low, close, volume] = *plain;
  unsigned failed = 0;
  if (high < open || high < close) failed |= bit(RowCheck::high_below_open_or_close);
  if (low > open || low > close) failed |= bit(RowCheck::low_above_open_or_close);
  if (open == 0 || high == 0 || low == 0 || close == 0) failed |= bit(RowCheck::price_not_positive);
  return failed;
}

auto failed_row_checks_of_row(std::string_view row_text) -> unsigned {
  // A row of up to 64 bytes whose date and time are not quoted: the masks of
  // the whole row find the time's end and serve the fields after it.
  const std::size_t n = row_text.size();
  if (n >= kFewestMaskBytes && n <= kMostMaskBytes && row_text[0] != '"') {
    const ByteMasks m = masks_of(row_text.data(), n);
    std::uint64_t commas = m.commas;
    const auto date_end = std::size_t(std::countr_zero(commas));
    commas &= commas - 1;
    if (commas != 0 && row_text[date_end + 1] != '"') {
      const std::size_t start = std::size_t(std::countr_zero(commas)) + 1;
      if (start < n) {
        if (const auto failed = checks_in_one_pass(row_text.substr(start), masks_from(m, start)))
          return *failed;
      }
    }
  }
  return failed_row_checks(fields_after_time(row_text));
}

void RowCheckTally::add(std::uint64_t line) {
  const std::size_t held = listed();
  ++count_;
  if (held == kListedLines && line >= lines_.back()) return;
  // Insert in order, the largest falling off the end when full.
  std::size_t at = held == kListedLines ? kListedLines - 1 : held;
  for (; at > 0 && lines_[at - 1] > line; --at) lines_[at] = lines_[at - 1];
  lines_[at] = line;
}

void add_failed_checks(RowCheckTallies& tallies, unsigned checks, std::uint64_t line) {
  for (std::size_t i = 0; checks != 0; ++i, checks >>= 1) {
    if ((checks & 1U) != 0) tallies[i].add(line);
  }
}

}  // namespace talvorin::report
