// Strict UTF-8 validation: every kind of ill-formed sequence, where it is
// reported, and characters split over blocks.
#include "merge/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace talvorin {
namespace {

// An `expected` of nullopt means the bytes are well-formed. `bytes` is a std::string so that a
// case can hold a NUL, which needs the length given: "\0\x01\x7F" with 3.
struct Case {
  const char* name;
  std::string bytes;
  std::optional<Utf8Fault> expected;
};

// `offset` is where the faulty character starts, not where the fault shows: for "\xE2\x82"
// followed by "a" it is 0, the lead byte, though the "a" at 2 is what breaks the sequence.
auto fault(std::uint64_t offset, unsigned char byte, Utf8Problem problem)
    -> std::optional<Utf8Fault> {
  return Utf8Fault{offset, byte, problem};
}

// One case per line, laid out by hand.
// clang-format off
const Case kCases[] = {
    {"empty", "", std::nullopt},
    {"ASCII", "hello, world\r\n", std::nullopt},
    {"long ASCII", std::string(100, 'a'), std::nullopt},
    {"NUL and controls", std::string("\0\x01\x7F", 3), std::nullopt},
    {"two bytes", "\xC2\x80\xDF\xBF", std::nullopt},
    {"three bytes", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", std::nullopt},
    {"four bytes", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", std::nullopt},
    {"byte-order mark", "\xEF\xBB\xBF", std::nullopt},
    {"continuation first", "ab\x80", fault(2, 0x80, Utf8Problem::not_a_start)},
    {"FF", "abcdefghij\xFF", fault(10, 0xFF, Utf8Problem::not_a_start)},
    {"F8", "\xF8\x88\x80\x80\x80", fault(0, 0xF8, Utf8Problem::not_a_start)},
    {"C0 over-long", "a\xC0\xAF", fault(1, 0xC0, Utf8Problem::over_long)},
    {"C1 over-long", "\xC1\xBF", fault(0, 0xC1, Utf8Problem::over_long)},
    {"E0 over-long", "\xE0\x80\xAF", fault(0, 0xE0, Utf8Problem::over_long)},
    {"F0 over-long", "\xF0\x8F\xBF\xBF", fault(0, 0xF0, Utf8Problem::over_long)},
    {"surrogate", "xy\xED\xA0\x80", fault(2, 0xED, Utf8Problem::surrogate)},
    {"last surrogate", "\xED\xBF\xBF", fault(0, 0xED, Utf8Problem::surrogate)},
    {"above U+10FFFF", "\xF4\x90\x80\x80", fault(0, 0xF4, Utf8Problem::too_large)},
    {"F5 lead", "\xF5\x80\x80\x80", fault(0, 0xF5, Utf8Problem::too_large)},
    {"missing continuation", "\xC3" "a", fault(0, 0xC3, Utf8Problem::incomplete)},
    {"missing third byte", "\xE2\x82" "a", fault(0, 0xE2, Utf8Problem::incomplete)},
    {"missing fourth byte", "\xF0\x9F\x98,", fault(0, 0xF0, Utf8Problem::incomplete)},
    {"lead after lead", "\xE2\xE2\x82\xAC", fault(0, 0xE2, Utf8Problem::incomplete)},
    {"cut off", "ok\xE2\x82", fault(2, 0xE2, Utf8Problem::cut_off)},
    {"cut off after one", "ok\xF0", fault(2, 0xF0, Utf8Problem::cut_off)},
    {"good then bad", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "abcdefgh\xC3\x28",
     fault(17, 0xC3, Utf8Problem::incomplete)},
};
// clang-format on

// Feeds `bytes` in blocks of `block` bytes, then finishes.
auto validate(std::string_view bytes, std::size_t block, std::uint64_t start = 0)
    -> std::optional<Utf8Fault> {
  // One validator sees all the blocks, because it has to remember a character begun in one block
  // and the offset reached so far.
  Utf8Validator validator(start);
  // `block` must not be 0, or `at` would never advance. Empty text skips the loop and is judged by
  // finish() alone.
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    // substr cuts the last block short at the end of the text. The first fault ends the run, so
    // finish() is not asked after one.
    if (auto found = validator.feed(bytes.substr(at, block))) return found;
  }
  // Only the end of the text shows that an open character will not be completed: "ok\xE2\x82"
  // passes through the blocks and is reported here as cut off, at offset 2.
  return validator.finish();
}

// Two empty results are the same, and one empty result never equals a fault. Faults are compared
// by offset, byte and problem, so the way the text was split must not change any of the three.
auto same(const std::optional<Utf8Fault>& a, const std::optional<Utf8Fault>& b) -> bool {
  if (!a || !b) return !a && !b;
  return a->offset == b->offset && a->byte == b->byte && a->problem == b->problem;
}

TEST(Utf8Validator, Cases) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Block size k puts a cut after byte k, so sizes up to the length try a cut at each position
    // in the text, and size 1 cuts everywhere at once. The extra size past the length lets the
    // empty case run once, with block 1.
    for (std::size_t block = 1; block <= c.bytes.size() + 1; ++block) {
      // In "good then bad", characters of 2, 3 and 4 bytes and 8 letters come before the fault, so
      // 17 is expected from all block sizes, including those that split the good characters.
      EXPECT_TRUE(same(validate(c.bytes, block), c.expected)) << "block " << block;
    }
  }
}

TEST(Utf8Validator, OffsetsCountFromTheStart) {
  // The blocks are "ab" and "c\xFF". The bad byte is at index 3 of the text, and the validator
  // starts counting at 3, which gives 6.
  const auto found = validate("abc\xFF", 2, 3);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->offset, 6U);
}

TEST(Utf8Validator, ProblemsAreDescribed) {
  EXPECT_EQ(describe(Utf8Problem::over_long), "over-long form");
  EXPECT_EQ(describe(Utf8Problem::cut_off), "character cut off by the end of the file");
}

// The hint names only what the bytes plainly are: a byte-order mark of
// UTF-16 or UTF-32 at the start, or a Latin-1 letter with ASCII after it.
TEST(Utf8Validator, HintsAtWhatTheTextPlainlyIs) {
  // All these texts are ill-formed, so a fault is always expected. An empty `expected` means that
  // the fault gives no hint.
  struct HintCase {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // clang-format off
  const HintCase cases[] = {
      {"UTF-16 LE mark", "\xFF\xFE" "2\0", "it starts with a UTF-16 or UTF-32 byte-order mark"},
      {"UTF-16 BE mark", "\xFE\xFF" "\0" "2", "it starts with a UTF-16 or UTF-32 byte-order mark"},
      {"UTF-32 BE mark", std::string("\0\0\xFE\xFF", 4), "it starts with a UTF-32 byte-order mark"},
      {"Latin-1 e acute", "Caf\xE9,1", "it looks like Latin-1 or Windows-1252 text, where 0xE9 is \"\u00E9\""},
      {"Latin-1 u umlaut", "Z\xFCrich", "it looks like Latin-1 or Windows-1252 text, where 0xFC is \"\u00FC\""},
      {"Latin-1 at the block's end", "Caf\xE9", ""},
      {"two high bytes", "\xE9\xE9", ""},
      {"FF mid-text", "ab\xFF" "c", ""},
      {"a continuation byte", "ab\x80" "c", ""},
      {"times sign", "2\xD7" "3", ""},
      {"over-long", "\xC0\x80", ""},
  };
  // clang-format on
  for (const HintCase& c : cases) {
    Utf8Validator validator;
    std::optional<Utf8Fault> found = validator.feed(c.bytes);
    // "Caf\xE9" ends inside the character that 0xE9 opens, so its fault comes from finish(), with
    // no following byte to judge by and hence no hint.
    if (!found) found = validator.finish();
    // An assertion that stops the test, since the fault is dereferenced right after.
    ASSERT_TRUE(found.has_value()) << c.name;
    // encoding_hint() is given the fault and not the text, so whatever the hint depends on has to
    // travel in the fault itself.
    EXPECT_EQ(encoding_hint(*found), c.expected) << c.name;
    // The same, a byte at a time: a fault on a block's last byte waits for
    // the byte after it.
    Utf8Validator bytewise;
    std::optional<Utf8Fault> found_bytewise;
    // The loop must stop at the first fault, because the next feed would overwrite it with its own
    // result.
    for (std::size_t i = 0; i < c.bytes.size() && !found_bytewise; ++i)
      found_bytewise = bytewise.feed(std::string_view(c.bytes).substr(i, 1));
    if (!found_bytewise) found_bytewise = bytewise.finish();
    ASSERT_TRUE(found_bytewise.has_value()) << c.name;
    // For "Caf\xE9,1" the fault can be told only once the comma is fed, one block after 0xE9, yet
    // its offset must still be 3.
    EXPECT_EQ(found_bytewise->offset, found->offset) << c.name;
    EXPECT_EQ(encoding_hint(*found_bytewise), c.expected) << c.name << ", a byte at a time";
  }
}

}  // namespace
}  // namespace talvorin
