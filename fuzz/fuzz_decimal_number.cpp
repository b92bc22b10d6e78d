// Arbitrary field text into DecimalNumber::parse, checking that its one-pass
// reading of plain "digits.digits" agrees with the general reading on every
// input, and that a number's text reads back as the same number. The same
// text as a row's fields after the time: the one-pass row checks agree with
// the checks of the split and read fields. Numbers of any length compare and
// subtract exactly. Split at its first line end, the text is two rows'
// fields after the time: where their prices are written alike, whether they
// conflict is found from the rest as the full comparison finds it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/decimal_number.h"
#include "report/duplicate_rows.h"
#include "report/row_checks.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  using talvorin::report::DecimalNumber;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  require(talvorin::report::failed_row_checks(text) ==
              talvorin::report::failed_row_checks(talvorin::report::split_after_time(text)),
          "the one-pass row checks agree with those of the split fields");
  require(talvorin::report::failed_row_checks_of_row(text) ==
              talvorin::report::failed_row_checks(talvorin::report::split_row(text)),
          "the row checks of a whole row agree with those of its split fields");
  // Split at the first line end, two rows' fields: with their prices
  // written alike, the quick look at the rest agrees with the comparison.
  const std::size_t lf = text.find('\n');
  if (lf != std::string_view::npos) {
    const std::string_view kept_after = text.substr(0, lf);
    const std::string_view dropped_after = text.substr(lf + 1);
    const auto kept = talvorin::report::split_after_time(kept_after);
    const auto dropped = talvorin::report::split_after_time(dropped_after);
    if (const auto conflict =
            talvorin::report::conflict_beside_equal_prices(kept_after, dropped_after)) {
      require(*conflict == (talvorin::report::compare_rows(kept, dropped, DecimalNumber()).kind ==
                            talvorin::report::DuplicateKind::conflicting),
              "rows with prices written alike conflict as the comparison finds");
    }
  }
  const auto fast = DecimalNumber::parse(text);
  const auto general = DecimalNumber::parse_general(text);
  require(fast == general, "the one-pass reading agrees with the general one");
  if (!fast) return 0;
  require(DecimalNumber::parse(fast->text()) == fast, "the text reads back as the same number");
  // Of any length: one more digit far past the point moves the number from 0
  // by exactly that digit's worth.
  const std::string plain = fast->text();
  const std::size_t point = plain.find('.');
  const std::size_t decimals = point == std::string::npos ? 0 : plain.size() - point - 1;
  const auto longer = DecimalNumber::parse(plain + (point == std::string::npos ? "." : "") +
                                           std::string(21, '0') + "1");
  require(longer && (fast->is_negative() ? *longer < *fast : *longer > *fast),
          "a digit further on moves the number away from 0");
  require(DecimalNumber::distance(*fast, *longer).text() ==
              "0." + std::string(decimals + 21, '0') + "1",
          "the difference is that digit's worth");
  require(DecimalNumber::distance(*fast, *fast).is_zero(), "a number is 0 from itself");
  return 0;
}
