// What each byte of a short row is, found 16 bytes at a time (merge/byte_masks.h): where its
// commas, points, digits and quotes are. A usual row in output form is at
// most 64 bytes, so one set of masks serves splitting it and checking it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "merge/byte_masks.h"

namespace talvorin::report {

// Bit i for byte i of a text of up to 64 bytes.
struct ByteMasks {
  std::uint64_t commas = 0;
  std::uint64_t points = 0;
  std::uint64_t digits = 0;
  std::uint64_t zeros = 0;  // the digit 0
  std::uint64_t quotes = 0;
};

// The texts masks_of takes.
inline constexpr std::size_t kFewestMaskBytes = byte_masks::kFewestTextBytes;
inline constexpr std::size_t kMostMaskBytes = byte_masks::kMostTextBytes;

using byte_masks::low_bits;

// The masks of the `n` bytes at `p`, 16 <= n <= 64, nothing past them read
// (byte_masks::text_masks).
inline auto masks_of(const char* p, std::size_t n) -> ByteMasks {
  namespace bm = byte_masks;
  const auto [commas, points, digits, zeros, quotes] =
      bm::text_masks<bm::kComma, bm::kPoint, bm::kDigit, bm::kZero, bm::kQuote>(p, n);
  return {commas, points, digits, zeros, quotes};
}

// `m` for the text that starts `start` bytes further on.
constexpr auto masks_from(const ByteMasks& m, std::size_t start) -> ByteMasks {
  return {m.commas >> start, m.points >> start, m.digits >> start, m.zeros >> start,
          m.quotes >> start};
}

}  // namespace talvorin::report
