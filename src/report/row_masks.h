// What each byte of a short row is, found 16 bytes at a time: where its
// commas, points, digits and quotes are. A usual row in output form is at
// most 64 bytes, so one set of masks serves splitting it and checking it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
inline constexpr std::size_t kFewestMaskBytes = 16;
inline constexpr std::size_t kMostMaskBytes = 64;

// The lowest `n` bits.
constexpr auto low_bits(std::size_t n) -> std::uint64_t {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The masks of the `n` bytes at `p`, 16 <= n <= 64: read 16 at a time, the
// last 16 ending at the text's end (overlapping those before: a byte gives the
// same bits either way), so nothing past the text is read.
inline auto masks_of(const char* p, std::size_t n) -> ByteMasks {
  ByteMasks m;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i point = _mm_set1_epi8('.');
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i quote = _mm_set1_epi8('"');
  for (std::size_t at = 0; at < n; at += 16) {
    const std::size_t from = at + 16 <= n ? at : n - 16;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    auto bits = [&](__m128i v) { return std::uint64_t(unsigned(_mm_movemask_epi8(v))) << from; };
    // A digit is at most 9 above '0', counting without sign.
    const __m128i above_zero = _mm_sub_epi8(bytes, zero);
    m.commas |= bits(_mm_cmpeq_epi8(bytes, comma));
    m.points |= bits(_mm_cmpeq_epi8(bytes, point));
    m.digits |= bits(_mm_cmpeq_epi8(_mm_min_epu8(above_zero, nine), above_zero));
    m.zeros |= bits(_mm_cmpeq_epi8(bytes, zero));
    m.quotes |= bits(_mm_cmpeq_epi8(bytes, quote));
  }
#else
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == ',') m.commas |= bit;
    if (p[i] == '.') m.points |= bit;
    if (p[i] >= '0' && p[i] <= '9') m.digits |= bit;
    if (p[i] == '0') m.zeros |= bit;
    if (p[i] == '"') m.quotes |= bit;
  }
#endif
  return m;
}

// `m` for the text that starts `start` bytes further on.
constexpr auto masks_from(const ByteMasks& m, std::size_t start) -> ByteMasks {
  return {m.commas >> start, m.points >> start, m.digits >> start, m.zeros >> start,
          m.quotes >> start};
}

}  // namespace talvorin::report
