// The byte-class masks, SSE2 against scalar, on arbitrary bytes, checking that:
// - block16 and block64 give the same masks both ways at every offset of the
//   input, for each class alone and for the sets the readers ask for;
// - text_masks gives the same masks both ways for every text of 16 to 64
//   bytes that ends where the input ends, in a buffer of exactly its size,
//   so that AddressSanitizer sees any read past a text's end; no bit past
//   the text is set.
//
// Input layout: the bytes themselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "merge/byte_masks.h"

namespace {

namespace bm = talvorin::byte_masks;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

constexpr bm::Classes kQuoteOrHigh = bm::kQuote | bm::kHigh;
constexpr bm::Classes kStop = bm::kQuote | bm::kCarriageReturn | bm::kLineFeed;
constexpr bm::Classes kAll = ~bm::Classes{0};

template <bool kScalar>
auto masks_64(const char* p) {
  if constexpr (kScalar) {
    return bm::scalar::block64<bm::kLineFeed, bm::kCarriageReturn, bm::kComma, bm::kQuote,
                               bm::kPoint, bm::kDigit, bm::kZero, bm::kHigh, kQuoteOrHigh, kStop,
                               kAll>(p);
  } else {
    return bm::block64<bm::kLineFeed, bm::kCarriageReturn, bm::kComma, bm::kQuote, bm::kPoint,
                       bm::kDigit, bm::kZero, bm::kHigh, kQuoteOrHigh, kStop, kAll>(p);
  }
}

template <bool kScalar>
auto masks_16(const char* p) {
  if constexpr (kScalar) {
    return bm::scalar::block16<bm::kLineFeed, bm::kCarriageReturn, bm::kComma, bm::kQuote,
                               bm::kPoint, bm::kDigit, bm::kZero, bm::kHigh, kStop, kAll>(p);
  } else {
    return bm::block16<bm::kLineFeed, bm::kCarriageReturn, bm::kComma, bm::kQuote, bm::kPoint,
                       bm::kDigit, bm::kZero, bm::kHigh, kStop, kAll>(p);
  }
}

template <bool kScalar>
auto masks_text(const char* p, std::size_t n) {
  if constexpr (kScalar) {
    return bm::scalar::text_masks<bm::kComma, bm::kPoint, bm::kDigit, bm::kZero, bm::kQuote,
                                  bm::kLineFeed, bm::kHigh, kAll>(p, n);
  } else {
    return bm::text_masks<bm::kComma, bm::kPoint, bm::kDigit, bm::kZero, bm::kQuote, bm::kLineFeed,
                          bm::kHigh, kAll>(p, n);
  }
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  const auto* bytes = reinterpret_cast<const char*>(data);
  for (std::size_t at = 0; at + 64 <= size; ++at)
    require(masks_64<true>(bytes + at) == masks_64<false>(bytes + at), "block64 agrees");
  for (std::size_t at = 0; at + 16 <= size; ++at)
    require(masks_16<true>(bytes + at) == masks_16<false>(bytes + at), "block16 agrees");
  for (std::size_t n = bm::kFewestTextBytes; n <= bm::kMostTextBytes && n <= size; ++n) {
    // A buffer of exactly the text's size: a read past it is a heap overflow.
    const auto text = std::make_unique<char[]>(n);
    std::memcpy(text.get(), bytes + size - n, n);
    const auto scalar = masks_text<true>(text.get(), n);
    require(scalar == masks_text<false>(text.get(), n), "text_masks agrees");
    for (const std::uint64_t mask : scalar)
      require((mask & ~bm::low_bits(n)) == 0, "no bit past the text");
  }
  return 0;
}
