// Duplicates compared as a trader would: fields cut quote-aware, prices as
// numbers, a tolerance for prices only, and what makes a conflict.
#include "report/duplicate_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace talvorin::report {
namespace {

// The values are the fields after date and time, cut at commas outside quotes and kept as written:
// the quotes stay on, and a doubled quote stays doubled. A line break inside a quoted date does
// not end the field.
TEST(SplitRow, FieldsThreeToSevenAndTheRest) {
  const struct {
    const char* row;
    std::array<const char*, 5> values;
    // Tells a row that ends after its seventh field from one with a further, empty field: "...,5"
    // and "...,5," both leave rest empty, and only this flag differs.
    bool has_rest;
    const char* rest;
  } cases[] = {
      {"2024.01.02,10:00,1,2,3,4,5", {"1", "2", "3", "4", "5"}, false, ""},
      {"2024.01.02,10:00,1,2,3,4,5,", {"1", "2", "3", "4", "5"}, true, ""},
      {"2024.01.02,10:00,1,2,3,4,5,x,\"y,z\"", {"1", "2", "3", "4", "5"}, true, "x,\"y,z\""},
      {"2024.01.02,10:00,\"a,b\",,\"c\"\"\",4,5",
       {"\"a,b\"", "", "\"c\"\"\"", "4", "5"},
       false,
       ""},
      {"\"2024.01.02\n\",\"10,00\",1,2,3,4,5", {"1", "2", "3", "4", "5"}, false, ""},
  };
  for (const auto& c : cases) {
    const RowFields fields = split_row(c.row);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(fields.values[i], c.values[i]) << c.row;
    EXPECT_EQ(fields.has_rest, c.has_rest) << c.row;
    EXPECT_EQ(fields.rest, c.rest) << c.row;
  }
}

TEST(CompareRows, EqualOrWhatDiffers) {
  // Four prices and then the volume follow the time. The dropped rows are each compared with this
  // one.
  const std::string kept = "2024.01.02,10:00,1.085,1.086,1.084,1.0855,100";
  const struct {
    const char* dropped;
    // The limit itself is still within: prices 0.00003 apart are equal at "0.00003" and differ at
    // "0.00002".
    const char* tolerance;
    // A field that is no number on one side, such as a volume of "n/a" beside 100, counts as
    // "other" and not as a difference in prices or volume.
    const char* kind;  // "equal" or what differs
    // The largest distance among the four prices, told even when the tolerance accepts it. In the
    // last row the second price decides: 11111111111111111112.086 less 1.086 is
    // 11111111111111111111, while the other three are 0 apart.
    const char* max_price_diff;  // "" when no price is a number on both rows
  } cases[] = {
      {"2024.01.02,10:00,1.08500,1.0860,1.084,1.08550,100.0", "0", "equal", "0"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,250", "0", "volume", "0"},
      {"2024.01.02,10:00,1.08503,1.08603,1.08403,1.08553,100", "0", "prices", "0.00003"},
      {"2024.01.02,10:00,1.08503,1.08603,1.08403,1.08553,100", "0.00003", "equal", "0.00003"},
      {"2024.01.02,10:00,1.08503,1.08603,1.08403,1.08553,100", "0.00002", "prices", "0.00003"},
      {"2024.01.02,10:00,1.086,1.087,1.085,1.0865,100", "0.00005", "prices", "0.001"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100,x", "0", "other", "0"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100,", "0", "other", "0"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,n/a", "0", "other", "0"},
      {"2024.01.02,10:00,n/a,n/a,n/a,n/a,100", "0", "other", ""},
      // Prices come first, then the volume, then the rest.
      {"2024.01.02,10:00,1.086,1.086,1.084,1.0855,7,x", "0", "prices", "0.001"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,7,x", "0", "volume", "0"},
      // The tolerance is for prices: a volume within it still differs.
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100.00001", "0.001", "volume", "0"},
      // Numbers of any length compare as numbers.
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100.0000000000000000001", "0", "volume", "0"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100.0000000000000000000", "0", "equal", "0"},
      {"2024.01.02,10:00,1.0850000000000000000001,1.086,1.084,1.0855,100", "0", "prices",
       "0.0000000000000000000001"},
      {"2024.01.02,10:00,1.0850000000000000000001,1.086,1.084,1.0855,100",
       "0.0000000000000000000001", "equal", "0.0000000000000000000001"},
      {"2024.01.02,10:00,1.085,11111111111111111112.086,1.084,1.0855,100", "0", "prices",
       "11111111111111111111"},
  };
  for (const auto& c : cases) {
    const DuplicateComparison comparison =
        compare_rows(split_row(kept), split_row(c.dropped), *DecimalNumber::parse(c.tolerance));
    // What differs is looked up only for rows that are not equal. It is used as an index, so the
    // names in kDiffersNames must stand in the order of the enum's values.
    const std::string kind = comparison.kind == DuplicateKind::equal
                                 ? "equal"
                                 : kDiffersNames[static_cast<std::size_t>(comparison.differs)];
    // None of the dropped rows is written exactly like the kept one, so identical would be a wrong
    // answer for each. The kind text above has no word for it, hence a check of its own.
    EXPECT_EQ(comparison.kind == DuplicateKind::identical, false) << c.dropped;
    EXPECT_EQ(kind, c.kind) << c.dropped << " within " << c.tolerance;
    // No value at all, as when the four prices are "n/a", is shown as "", apart from "0" for
    // prices that are numbers and equal.
    EXPECT_EQ(comparison.max_price_diff ? comparison.max_price_diff->text() : "", c.max_price_diff)
        << c.dropped;
  }
}

// Volumes as exports write them, with more than 18 decimals: a conflict in
// the volume, not in something other.
TEST(CompareRows, LongVolumesDifferInTheVolume) {
  const struct {
    const char* kept;
    const char* dropped;
    const char* kind;
  } cases[] = {
      {"2024.01.02,10:00,1.57994,1.57994,1.57994,1.57994,0.0026323700000000054",
       "2024.01.02,10:00,1.57994,1.57994,1.57994,1.57994,0.0026323700000000055", "volume"},
      {"2024.01.02,10:00,1.57994,1.57994,1.57994,1.57994,0.0026323700000000054",
       "2024.01.02,10:00,1.579940,1.57994,1.57994,1.57994,0.00263237000000000540", "equal"},
      {"2024.01.02,10:00,1.57994,1.57994,1.57994,1.57994,0.0026323700000000054",
       "2024.01.02,10:00,1.57994,1.57994,1.57994,1.57994,0.0026323700000000054x", "other"},
  };
  for (const auto& c : cases) {
    // The prices of each pair are equal as numbers, so the tolerance decides nothing and the
    // outcome rests on the volumes.
    const DuplicateComparison comparison =
        compare_rows(split_row(c.kept), split_row(c.dropped), DecimalNumber());
    const std::string kind = comparison.kind == DuplicateKind::equal
                                 ? "equal"
                                 : kDiffersNames[static_cast<std::size_t>(comparison.differs)];
    EXPECT_EQ(kind, c.kind) << c.dropped;
  }
}

// Rows whose prices are written alike conflict by their volumes and the
// fields after them alone, as compare_rows finds with any tolerance.
TEST(ConflictBesideEqualPrices, AgreesWithTheComparison) {
  // The shortcut works on the rows' text and may decline to answer. Where it does answer, the full
  // comparison has to come to the same result.
  const std::string kept = "2024.01.02,10:00,1.085,1.086,1.084,1.0855,100";
  const struct {
    const char* dropped;
    // "none" also stands for a quoted field after the time and for a row without a volume. An
    // empty volume is still a volume field, so the row ending in "1.0855," is a conflict.
    const char* expected;  // "conflict", "no conflict", or "none" when a price is written otherwise
  } cases[] = {
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,250", "conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100.0", "no conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100", "no conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,0100", "no conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,101", "conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,0", "conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,n/a", "conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100,", "conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100,x", "conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,\"100\"", "none"},  // quoted
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855", "none"},  // no volume
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,", "conflict"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.0855,100,\"x\"", "none"},
      {"2024.01.02,10:00,1.08500,1.086,1.084,1.0855,250", "none"},
      {"2024.01.02,10:00,1.085,1.086,1.084,1.08551,100", "none"},
  };
  for (const auto& c : cases) {
    const RowFields kept_fields = split_row(kept);
    const RowFields dropped_fields = split_row(c.dropped);
    // Gets the text after the time, not split fields, as prices are matched as written: 1.08500
    // beside 1.085 gives no answer though the numbers are equal. Volumes are compared as numbers,
    // so 0100 equals 100.
    const auto conflict =
        conflict_beside_equal_prices(fields_after_time(kept), fields_after_time(c.dropped));
    // Two questions in one line: !conflict asks whether there is an answer, *conflict what it is.
    // Testing the optional alone would take "no conflict" for a conflict.
    const std::string found = !conflict ? "none" : *conflict ? "conflict" : "no conflict";
    EXPECT_EQ(found, c.expected) << c.dropped;
    // Without an answer there is no claim to hold against compare_rows.
    if (!conflict) continue;
    // Prices written alike are 0 apart, so they pass at each of these tolerances. The volume must
    // not profit from them: 101 beside 100 is within 5 and still a conflict.
    for (const char* tolerance : {"0", "0.001", "5"}) {
      const DuplicateComparison comparison =
          compare_rows(kept_fields, dropped_fields, *DecimalNumber::parse(tolerance));
      EXPECT_EQ(*conflict, comparison.kind == DuplicateKind::conflicting)
          << c.dropped << " within " << tolerance;
    }
  }
}

}  // namespace
}  // namespace talvorin::report
