// Where the bytes of a class are in a block of text, one bit per byte: the
// one scan that the fixed-form lines, the record splitter's line path and the
// report's row checks are built on. A caller names the masks it wants, each
// a set of byte classes (a comma; a double quote or CR or LF; ...), and gets
// them for 16 bytes, for 64, or for a text of 16 to 64 bytes.
//
// Everything is inlined: the masks stay in registers, and a caller's
// unused bits are never computed.
//
// Two ways to the same bits: SSE2, 16 bytes per instruction, and the scalar
// one, a byte at a time. Both are always compiled, so that tests and fuzz
// targets compare them; the functions at namespace level take SSE2 where the
// machine has it, `scalar::` names the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvorin::byte_masks {

// A set of byte classes, the bits below or'ed together. A mask of a set marks
// the bytes in any of its classes.
using Classes = unsigned;
inline constexpr Classes kLineFeed = 1U << 0;  // LF
inline constexpr Classes kCarriageReturn = 1U << 1;  // CR
inline constexpr Classes kComma = 1U << 2;
inline constexpr Classes kQuote = 1U << 3;  // the double quote
inline constexpr Classes kPoint = 1U << 4;  // '.'
inline constexpr Classes kDigit = 1U << 5;  // '0' to '9'
inline constexpr Classes kZero = 1U << 6;  // the digit 0
inline constexpr Classes kHigh = 1U << 7;  // 0x80 or above: not ASCII

// One mask per set asked for, in the order asked; bit i for byte i.
template <std::size_t kCount>
using Masks = std::array<std::uint64_t, kCount>;

// The texts `text_masks` takes.
inline constexpr std::size_t kFewestTextBytes = 16;
inline constexpr std::size_t kMostTextBytes = 64;

// The lowest `n` bits.
constexpr auto low_bits(std::size_t n) -> std::uint64_t {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

namespace detail {

// The classes of each byte value.
inline constexpr auto kClassesOf = [] {
  std::array<Classes, 256> classes{};
  classes['\n'] = kLineFeed;
  classes['\r'] = kCarriageReturn;
  classes[','] = kComma;
  classes['"'] = kQuote;
  classes['.'] = kPoint;
  for (unsigned c = '0'; c <= '9'; ++c) classes[c] = kDigit;
  classes['0'] |= kZero;
  for (unsigned c = 0x80; c < 256; ++c) classes[c] = kHigh;
  return classes;
}();

// A byte at a time, by the table. Each way ors the masks of the 16 bytes at
// `p` into `masks`, shifted by `shift` bits, one set after the other.
struct ScalarBlocks {
  template <Classes... kSets>
  [[gnu::always_inline]] static void add16(const char* p, unsigned shift,
                                           Masks<sizeof...(kSets)>& masks) {
    for (unsigned i = 0; i < 16; ++i) {
      const Classes classes = kClassesOf[static_cast<unsigned char>(p[i])];
      std::size_t at = 0;
      ((masks[at++] |= std::uint64_t((classes & kSets) != 0 ? 1 : 0) << (shift + i)), ...);
    }
  }
};

#if defined(__SSE2__)
// 16 bytes at once: a set's compares are or'ed, then one movemask. Only the
// top bit of each byte counts, so a byte of 0x80 or above marks itself.
struct Sse2Blocks {
  template <Classes kSet>
  [[gnu::always_inline]] static auto marked(__m128i bytes) -> __m128i {
    __m128i marks = _mm_setzero_si128();
    auto equal = [&](char c) {
      marks = _mm_or_si128(marks, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
    };
    if constexpr ((kSet & kLineFeed) != 0) equal('\n');
    if constexpr ((kSet & kCarriageReturn) != 0) equal('\r');
    if constexpr ((kSet & kComma) != 0) equal(',');
    if constexpr ((kSet & kQuote) != 0) equal('"');
    if constexpr ((kSet & kPoint) != 0) equal('.');
    if constexpr ((kSet & kDigit) != 0) {
      // A digit is at most 9 above '0', counting without sign.
      const __m128i above_zero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
      marks = _mm_or_si128(marks,
                           _mm_cmpeq_epi8(_mm_min_epu8(above_zero, _mm_set1_epi8(9)), above_zero));
    }
    if constexpr ((kSet & kZero) != 0) equal('0');
    if constexpr ((kSet & kHigh) != 0) marks = _mm_or_si128(marks, bytes);
    return marks;
  }

  template <Classes... kSets>
  [[gnu::always_inline]] static void add16(const char* p, unsigned shift,
                                           Masks<sizeof...(kSets)>& masks) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    std::size_t at = 0;
    ((masks[at++] |= std::uint64_t(unsigned(_mm_movemask_epi8(marked<kSets>(bytes)))) << shift),
     ...);
  }
};
using NativeBlocks = Sse2Blocks;
#else
using NativeBlocks = ScalarBlocks;
#endif

template <class Blocks, Classes... kSets>
[[gnu::always_inline]] inline auto block16(const char* p) -> Masks<sizeof...(kSets)> {
  Masks<sizeof...(kSets)> masks{};
  Blocks::template add16<kSets...>(p, 0, masks);
  return masks;
}

template <class Blocks, Classes... kSets>
[[gnu::always_inline]] inline auto block64(const char* p) -> Masks<sizeof...(kSets)> {
  Masks<sizeof...(kSets)> masks{};
  for (std::size_t i = 0; i < 4; ++i)
    Blocks::template add16<kSets...>(p + 16 * i, unsigned(16 * i), masks);
  return masks;
}

template <class Blocks, Classes... kSets>
[[gnu::always_inline]] inline auto text_masks(const char* p, std::size_t n)
    -> Masks<sizeof...(kSets)> {
  Masks<sizeof...(kSets)> masks{};
  for (std::size_t at = 0; at < n; at += 16) {
    const std::size_t from = at + 16 <= n ? at : n - 16;
    Blocks::template add16<kSets...>(p + from, unsigned(from), masks);
  }
  return masks;
}

}  // namespace detail

// The masks of the 16 bytes at `p` (bits 0-15).
template <Classes... kSets>
[[gnu::always_inline]] inline auto block16(const char* p) -> Masks<sizeof...(kSets)> {
  return detail::block16<detail::NativeBlocks, kSets...>(p);
}

// The masks of the 64 bytes at `p`.
template <Classes... kSets>
[[gnu::always_inline]] inline auto block64(const char* p) -> Masks<sizeof...(kSets)> {
  return detail::block64<detail::NativeBlocks, kSets...>(p);
}

// The masks of the `n` bytes at `p`, 16 <= n <= 64 (bits n and up clear):
// read 16 at a time, the last 16 ending at the text's end (overlapping those
// before: a byte gives the same bits either way), so nothing past the text
// is read.
template <Classes... kSets>
[[gnu::always_inline]] inline auto text_masks(const char* p, std::size_t n)
    -> Masks<sizeof...(kSets)> {
  return detail::text_masks<detail::NativeBlocks, kSets...>(p, n);
}

// The same a byte at a time, on any machine.
namespace scalar {

template <Classes... kSets>
[[gnu::always_inline]] inline auto block16(const char* p) -> Masks<sizeof...(kSets)> {
  return detail::block16<detail::ScalarBlocks, kSets...>(p);
}
template <Classes... kSets>
[[gnu::always_inline]] inline auto block64(const char* p) -> Masks<sizeof...(kSets)> {
  return detail::block64<detail::ScalarBlocks, kSets...>(p);
}
template <Classes... kSets>
[[gnu::always_inline]] inline auto text_masks(const char* p, std::size_t n)
    -> Masks<sizeof...(kSets)> {
  return detail::text_masks<detail::ScalarBlocks, kSets...>(p, n);
}

}  // namespace scalar

}  // namespace talvorin::byte_masks
