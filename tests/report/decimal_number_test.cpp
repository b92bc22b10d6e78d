// Numbers in candle fields read exactly, whatever the locale, and written
// back in their shortest plain form.
#include "report/decimal_number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <compare>
#include <optional>
#include <string>

namespace talvorin::report {
namespace {

// Gives a refused field the marker "(not a number)", so a table needs just one column for both
// outcomes: the text a number is written back as, or the marker.
auto text_of(std::string_view field) -> std::string {
  const auto number = DecimalNumber::parse(field);
  return number ? number->text() : "(not a number)";
}

// Each field is read and written back, so a row checks both ways at once. "1.5E-5" is 15 with six
// decimals and comes back as "0.000015"; "-0.0" loses its sign with its zeros. Blanks around a
// number are skipped, but the one inside "1 000" makes it no number, and so does an exponent
// without digits.
TEST(DecimalNumber, ReadsPlainNumbersAndNothingElse) {
  const struct {
    const char* field;
    const char* text;
  } cases[] = {
      {"1.08500", "1.085"},
      {"1.085", "1.085"},
      {"0", "0"},
      {"-0.0", "0"},
      {"+2", "2"},
      {"-1.5", "-1.5"},
      {".5", "0.5"},
      {"5.", "5"},
      {"  1.25\t", "1.25"},
      {"007", "7"},
      {"1e3", "1000"},
      {"1.5E-5", "0.000015"},
      {"2e+2", "200"},
      {"123456789012345678", "123456789012345678"},
      {"9999999999999999999", "9999999999999999999"},
      {"0.000000000000000001", "0.000000000000000001"},
      {"0.1000000000000000000000", "0.1"},
      {"1000e-21", "0.000000000000000001"},
      {"", "(not a number)"},
      {" ", "(not a number)"},
      {".", "(not a number)"},
      {"-", "(not a number)"},
      {"1,5", "(not a number)"},
      {"1.2.3", "(not a number)"},
      {"1 000", "(not a number)"},
      {"0x10", "(not a number)"},
      {"inf", "(not a number)"},
      {"nan", "(not a number)"},
      {"1e", "(not a number)"},
      {"1e+-5", "(not a number)"},
      {"1e5.5", "(not a number)"},
      {"--1", "(not a number)"},
      {"\"1\"", "(not a number)"},
      {"10000000000000000000", "10000000000000000000"},
      {"1e19", "10000000000000000000"},
      {"0.0000000000000000001", "0.0000000000000000001"},
      {"1e-99999999999", "(not a number)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.field), c.text) << c.field;
}

TEST(DecimalNumber, ComparesAndSubtractsExactly) {
  // The optional is dereferenced unchecked, so a text given to n must be one that parse accepts.
  const auto n = [](const char* text) { return *DecimalNumber::parse(text); };
  EXPECT_EQ(n("1.085"), n("1.08500"));
  // The number with more digits is the smaller one here: with five decimals each they are 108499
  // and 108500.
  EXPECT_LT(n("1.08499"), n("1.085"));
  EXPECT_LT(n("-2"), n("1"));
  EXPECT_EQ(DecimalNumber::distance(n("1.08503"), n("1.085")).text(), "0.00003");
  // The same pair the other way round: a distance has no sign, so the order of the arguments does
  // not matter.
  EXPECT_EQ(DecimalNumber::distance(n("1.085"), n("1.08503")).text(), "0.00003");
  // With opposite signs the two sizes add up. Each fits in 64 unsigned bits, but their sum is
  // above 18446744073709551615, the largest value such an integer holds.
  EXPECT_EQ(DecimalNumber::distance(n("-9999999999999999999"), n("9999999999999999999")).text(),
            "19999999999999999998");
  // Exactly at the tolerance is within it: no binary fraction in between.
  EXPECT_EQ(DecimalNumber::distance(n("1.08505"), n("1.085")), n("0.00005"));
  // EXPECT_DOUBLE_EQ allows four units in the last place, so this checks closeness and not the
  // exact bits.
  EXPECT_DOUBLE_EQ(n("0.00003").to_double(), 0.00003);
  EXPECT_DOUBLE_EQ(n("-12.5").to_double(), -12.5);
}

// Numbers past 10^19 or with more than kDecimals decimals read as they are.
TEST(DecimalNumber, ReadsNumbersOfAnyLength) {
  // The rows on both sides of the limit show it for a written exponent: 64 is read and 65 refused,
  // up and down. The last row writes its many decimals out without an exponent and is read.
  const struct {
    const char* field;
    // A std::string, as some expected texts are built: "1e64" is a 1 and 64 zeros, while "1e-64"
    // has 63 zeros after the point and then the 1.
    std::string text;
  } cases[] = {
      {"0.0026323700000000054", "0.0026323700000000054"},
      {"-0.00263237000000000540", "-0.0026323700000000054"},
      {"123456789012345678901234567890.123456789012345678901",
       "123456789012345678901234567890.123456789012345678901"},
      {"00000000000000000000001.5", "1.5"},
      {"1.500000000000000000000000", "1.5"},
      {"1e64", "1" + std::string(64, '0')},
      {"1e-64", "0." + std::string(63, '0') + "1"},
      {"25e-20", "0.00000000000000000025"},
      {"1e65", "(not a number)"},
      {"1e-65", "(not a number)"},
      {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000001",
       "0.00000000000000000000000000000000000000000000000000000000000000000000000000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.field), c.text) << c.field;
}

// A pair is listed once and checked in both orders, so the longer number stands on the left as
// well as on the right.
TEST(DecimalNumber, ComparesAndSubtractsLongNumbersExactly) {
  const struct {
    const char* a;
    const char* b;
    std::strong_ordering order;
    const char* distance;
  } cases[] = {
      {"0.0026323700000000054", "0.0026323700000000055", std::strong_ordering::less,
       "0.0000000000000000001"},
      {"0.0026323700000000054", "0.00263237", std::strong_ordering::greater,
       "0.0000000000000000054"},
      {"1.57994", "1.579940000000000000001", std::strong_ordering::less, "0.000000000000000000001"},
      {"-0.0000000000000000001", "0.0000000000000000001", std::strong_ordering::less,
       "0.0000000000000000002"},
      {"-0.0000000000000000002", "-0.0000000000000000001", std::strong_ordering::less,
       "0.0000000000000000001"},
      {"99999999999999999999", "1", std::strong_ordering::greater, "99999999999999999998"},
      {"100000000000000000000", "99999999999999999999.5", std::strong_ordering::greater, "0.5"},
      {"10000000000000000000", "9999999999999999999", std::strong_ordering::greater, "1"},
      {"-1e30", "1e30", std::strong_ordering::less, "2000000000000000000000000000000"},
      {"0", "-0.0000000000000000001", std::strong_ordering::greater, "0.0000000000000000001"},
      {"123456789012345678901234567890", "123456789012345678901234567890.0",
       std::strong_ordering::equal, "0"},
  };
  const auto n = [](const char* text) { return *DecimalNumber::parse(text); };
  // The order expected once the operands are swapped: less and greater change places, equal stays.
  const auto reversed = [](std::strong_ordering order) {
    return order == std::strong_ordering::less      ? std::strong_ordering::greater
           : order == std::strong_ordering::greater ? std::strong_ordering::less
                                                    : order;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(n(c.a) <=> n(c.b), c.order) << c.a << " " << c.b;
    EXPECT_EQ(n(c.b) <=> n(c.a), reversed(c.order)) << c.a << " " << c.b;
    // Compared as text, so the difference must also come out in its shortest form:
    // 100000000000000000000 less 99999999999999999999.5 is "0.5", without further zeros.
    EXPECT_EQ(DecimalNumber::distance(n(c.a), n(c.b)).text(), c.distance) << c.a << " " << c.b;
    // Compared as numbers, with the expected text read back by parse.
    EXPECT_EQ(DecimalNumber::distance(n(c.b), n(c.a)), n(c.distance)) << c.a << " " << c.b;
  }
  EXPECT_DOUBLE_EQ(n("0.0026323700000000054").to_double(), 0.0026323700000000054);
  EXPECT_DOUBLE_EQ(n("-1e30").to_double(), -1e30);
}

// The one-pass reading of plain prices gives what the general one gives.
TEST(DecimalNumber, OnePassReadingAgreesWithTheGeneralOne) {
  // Among them are both sides of what 64 unsigned bits hold: 18446744073709551615 just fits,
  // 99999999999999999999 does not.
  const char* const fields[] = {
      "1.08500",
      "0",
      "000.000",
      "1234567890123456789",
      "9999999999999999999",
      "1.",
      ".000001",
      ".",
      "",
      "1..2",
      "12a",
      "-1.5",
      " 1",
      "0.000000000000000001",
      "0.0000000000000000010",
      "0.1234567890123456789",
      "18446744073709551615",
      "99999999999999999999",
      "0.0026323700000000054",
      "1234567890123456789012345678901234567890.5",
  };
  for (const char* field : fields) {
    // Optionals are compared, so two refusals agree and a refusal beside a number fails. The tests
    // above fix the values themselves; this one asks only that both readings match.
    EXPECT_EQ(DecimalNumber::parse(field), DecimalNumber::parse_general(field)) << field;
  }
}

// A locale with a decimal comma changes nothing.
TEST(DecimalNumber, TheLocaleDoesNotCount) {
  const char* const names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  // A null name asks for the current locale without changing it. The answer is copied into a
  // string because later setlocale calls may overwrite the buffer it points to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* name : names) {
    // Null means the system does not have this locale. The current one then stays in place, and
    // the name is passed over.
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    EXPECT_EQ(text_of("1.5"), "1.5") << name;
    EXPECT_EQ(text_of("1,5"), "(not a number)") << name;
  }
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace talvorin::report
