// The byte-class masks: the bits of a table of texts, the SSE2 way against the
// scalar one on random blocks and texts, and texts that end right before a
// page that cannot be read, so that a read past a text's end would crash.
#include "merge/byte_masks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "merge/fixed_form_lines.h"

namespace talvorin::byte_masks {
namespace {

// One mask per class, then two sets of classes the readers use.
using AllMasks = Masks<10>;
constexpr Classes kQuoteOrHigh = kQuote | kHigh;
constexpr Classes kStop = kQuote | kCarriageReturn | kLineFeed;

auto native_text(std::string_view text) -> AllMasks {
  return text_masks<kLineFeed, kCarriageReturn, kComma, kQuote, kPoint, kDigit, kZero, kHigh,
                    kQuoteOrHigh, kStop>(text.data(), text.size());
}
auto scalar_text(std::string_view text) -> AllMasks {
  return scalar::text_masks<kLineFeed, kCarriageReturn, kComma, kQuote, kPoint, kDigit, kZero,
                            kHigh, kQuoteOrHigh, kStop>(text.data(), text.size());
}
auto native_64(const char* p) -> AllMasks {
  return block64<kLineFeed, kCarriageReturn, kComma, kQuote, kPoint, kDigit, kZero, kHigh,
                 kQuoteOrHigh, kStop>(p);
}
auto scalar_64(const char* p) -> AllMasks {
  return scalar::block64<kLineFeed, kCarriageReturn, kComma, kQuote, kPoint, kDigit, kZero, kHigh,
                         kQuoteOrHigh, kStop>(p);
}
auto native_16(const char* p) -> AllMasks {
  return block16<kLineFeed, kCarriageReturn, kComma, kQuote, kPoint, kDigit, kZero, kHigh,
                 kQuoteOrHigh, kStop>(p);
}
auto scalar_16(const char* p) -> AllMasks {
  return scalar::block16<kLineFeed, kCarriageReturn, kComma, kQuote, kPoint, kDigit, kZero, kHigh,
                         kQuoteOrHigh, kStop>(p);
}

auto bits_at(std::initializer_list<int> at) -> std::uint64_t {
  std::uint64_t bits = 0;
  for (const int i : at) bits |= std::uint64_t{1} << i;
  return bits;
}

// Bits `from` to `to`, both included.
auto bit_run(int from, int to) -> std::uint64_t {
  return low_bits(std::size_t(to) + 1) & ~low_bits(std::size_t(from));
}

struct Case {
  const char* name;
  std::string text;
  std::uint64_t line_feeds, crs, commas, quotes, points, digits, zeros, highs;
};

// Every way to the masks of `c.text` that fits its size.
void expect_masks(const Case& c) {
  const AllMasks expected{
      c.line_feeds, c.crs,   c.commas, c.quotes,           c.points,
      c.digits,     c.zeros, c.highs,  c.quotes | c.highs, c.quotes | c.crs | c.line_feeds};
  EXPECT_EQ(native_text(c.text), expected) << c.name;
  EXPECT_EQ(scalar_text(c.text), expected) << c.name;
  if (c.text.size() == 64) {
    EXPECT_EQ(native_64(c.text.data()), expected) << c.name;
    EXPECT_EQ(scalar_64(c.text.data()), expected) << c.name;
  }
  if (c.text.size() == 16) {
    EXPECT_EQ(native_16(c.text.data()), expected) << c.name;
    EXPECT_EQ(scalar_16(c.text.data()), expected) << c.name;
  }
}

TEST(ByteMasks, MarksEachClassOfATable) {
  const Case cases[] = {
      {"a row's date and time", "2024.01.02,10:00", 0, 0, bits_at({10}), 0, bits_at({4, 7}),
       0xFFFF & ~bits_at({4, 7, 10, 13}), bits_at({1, 5, 8, 12, 14, 15}), 0},
      {"quotes and line ends", "\"a,b\"\r\nx\n0123456", bits_at({6, 8}), bits_at({5}), bits_at({2}),
       bits_at({0, 4}), 0, bit_run(9, 15), bits_at({9}), 0},
      {"the neighbours of digits, and bytes of 0x80 or above",
       std::string("/09:\x80\xff\x7f\xc3\xa9..,,\"\"A"), 0, 0, bits_at({11, 12}), bits_at({13, 14}),
       bits_at({9, 10}), bits_at({1, 2}), bits_at({1}), bits_at({4, 5, 7, 8})},
      {"NUL bytes mark nothing", std::string(16, '\0'), 0, 0, 0, 0, 0, 0, 0, 0},
      {"17 bytes: the last read overlaps the first", "0000000000000000,", 0, 0, bits_at({16}), 0, 0,
       bit_run(0, 15), bit_run(0, 15), 0},
      {"40 bytes", std::string(20, 'a') + "1.5\r\n" + std::string(14, 'b') + ",", bits_at({24}),
       bits_at({23}), bits_at({39}), 0, bits_at({21}), bits_at({20, 22}), 0, 0},
      {"64 bytes, the last a line feed", std::string(63, '9') + "\n", bits_at({63}), 0, 0, 0, 0,
       bit_run(0, 62), 0, 0},
      {"64 bytes of 0xFF", std::string(64, '\xff'), 0, 0, 0, 0, 0, 0, 0, ~std::uint64_t{0}},
  };
  for (const Case& c : cases) expect_masks(c);
}

// Bytes of a candle file mostly, and any byte now and then.
auto random_text(std::mt19937_64& random, std::size_t n) -> std::string {
  static constexpr std::string_view kUsual = "\n\r,\".0123456789/:Aa \x7f\x80\xbf\xc3\xff";
  std::string text(n, '\0');
  for (char& c : text) {
    const auto r = random();
    c = (r & 3) != 0 ? kUsual[(r >> 2) % kUsual.size()] : static_cast<char>(r >> 8);
  }
  return text;
}

TEST(ByteMasks, Sse2AndScalarAgreeOnRandomBlocks) {
  std::mt19937_64 random(20270103);
  for (int round = 0; round < 2000; ++round) {
    const std::string block = random_text(random, 64);
    ASSERT_EQ(native_64(block.data()), scalar_64(block.data())) << round;
    ASSERT_EQ(native_16(block.data() + 48), scalar_16(block.data() + 48)) << round;
    for (std::size_t n = kFewestTextBytes; n <= kMostTextBytes; n += 1 + round % 7) {
      const std::string_view text = std::string_view(block).substr(64 - n);
      const AllMasks masks = native_text(text);
      ASSERT_EQ(masks, scalar_text(text)) << round << " " << n;
      for (const std::uint64_t mask : masks)
        ASSERT_EQ(mask & ~low_bits(n), 0U) << round << " " << n;
    }
  }
}

// A readable page followed by one that is not: a text placed at the end of the
// first is read past its end only by a crash.
class GuardedPage {
 public:
  GuardedPage() : size_(std::size_t(sysconf(_SC_PAGESIZE))) {
    void* pages =
        mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(pages, MAP_FAILED);
    pages_ = static_cast<char*>(pages);
    EXPECT_EQ(mprotect(pages_ + size_, size_, PROT_NONE), 0);
  }
  ~GuardedPage() { munmap(pages_, 2 * size_); }
  GuardedPage(const GuardedPage&) = delete;
  auto operator=(const GuardedPage&) -> GuardedPage& = delete;

  // `text` copied to end where the readable page does.
  auto place(std::string_view text) -> std::string_view {
    char* at = pages_ + size_ - text.size();
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

 private:
  std::size_t size_;
  char* pages_ = nullptr;
};

TEST(ByteMasks, ReadsNothingPastATextsEnd) {
  GuardedPage page;
  std::mt19937_64 random(7);
  for (std::size_t n = kFewestTextBytes; n <= kMostTextBytes; ++n) {
    const std::string text = random_text(random, n);
    const std::string_view placed = page.place(text);
    EXPECT_EQ(native_text(placed), scalar_text(text)) << n;
    EXPECT_EQ(scalar_text(placed), scalar_text(text)) << n;
  }
  const std::string block = random_text(random, 64);
  EXPECT_EQ(native_64(page.place(block).data()), scalar_64(block.data()));
}

TEST(ByteMasks, FixedFormLinesReadNothingPastATextsEnd) {
  GuardedPage page;
  // Lines that end at the text's end and just before it, in every position
  // against the 64-byte steps.
  for (std::size_t pad = 0; pad < 70; ++pad) {
    for (const std::string_view end : {"\n", "\r\n", "\r", ""}) {
      const std::string text = std::string(pad, '1') + ",2024.01.02,10:00,1.5,2\n" +
                               std::string(pad % 9, '7') + ",x" + std::string(end);
      std::size_t lines = 0;
      const std::size_t taken = take_fixed_form_lines(
          page.place(text), 1000, [&](std::string_view, std::span<const std::string_view>) {
            ++lines;
            return true;
          });
      const std::size_t expected_lines = end == "\n" || end == "\r\n" ? 2 : 1;
      EXPECT_EQ(lines, expected_lines) << pad << " " << end.size();
      EXPECT_EQ(taken, expected_lines == 2 ? text.size() : text.find('\n') + 1)
          << pad << " " << end.size();
    }
  }
}

}  // namespace
}  // namespace talvorin::byte_masks
