// The coverage picture from an audit, without a merge: names that XML cannot
// hold as they are, singular counts, and lanes that stay apart.
#include "report/coverage_svg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "merge/support/temp_folder.h"

namespace talvorin::report {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

auto picture(const std::vector<std::string>& inputs, const std::vector<CandleTime>& kept)
    -> std::string {
  AuditCollector audit(inputs, true);
  for (std::size_t i = 0; i < inputs.size(); ++i) audit.on_input_read(i, 100, kept.size());
  for (const CandleTime& time : kept) audit.on_kept({0, 1, time, "x"});
  const MergeSummary summary{kept.size(), 0, kept.size()};
  return coverage_svg(gather_facts(audit, "out & <more>.csv", summary, MarketCalendar{}));
}

TEST(CoverageSvg, OddNamesStayWellFormed) {
  const std::vector<std::string> names = {"a&b<c>\"d\".csv", std::string("bell\x07tab\t.csv"),
                                          "bad\xFF\xFE.csv", "dir/\xC3\xA9t\xC3\xA9.csv"};
  const std::string svg =
      picture(names, {{2024, 1, 2, 10, 0}, {2024, 1, 2, 10, 1}, {2024, 1, 2, 10, 5}});
  EXPECT_THAT(svg, HasSubstr("a&amp;b&lt;c&gt;&quot;d&quot;.csv"));
  EXPECT_THAT(svg, HasSubstr("bell\xEF\xBF\xBDtab\xEF\xBF\xBD.csv"));
  EXPECT_THAT(svg, HasSubstr("bad\xEF\xBF\xBD\xEF\xBF\xBD.csv"));
  EXPECT_THAT(svg,
              HasSubstr(">\xC3\xA9t\xC3\xA9.csv</text>"));  // the base name, the path as tooltip
  EXPECT_THAT(svg, HasSubstr("out &amp; &lt;more&gt;.csv"));
  EXPECT_THAT(
      svg,
      HasSubstr("4 files · 3 rows written · 0 duplicates (0 conflicting) · 1 gap in trading time "
                "(3 bars missing) · 0 closed-market gaps"));
  testing::TempFolder folder;
  const std::string path = folder.write("c.svg", svg);
  const testing::ProgramRun lint = testing::run_tool({"xmllint", "--noout", path});
  EXPECT_EQ(lint.exit_code, 0) << lint.err;
}

// A gap from Friday 20:00 UTC into the FX weekend: its two open hours in
// amber, the weekend in grey, apart.
TEST(CoverageSvg, AGapsOpenAndClosedPartsApart) {
  const std::string svg = picture(
      {"a.csv"},
      {{2024, 1, 5, 19, 58}, {2024, 1, 5, 19, 59}, {2024, 1, 7, 22, 0}, {2024, 1, 7, 22, 1}});
  EXPECT_THAT(svg, HasSubstr("1 gap in trading time (120 bars missing) · 0 closed-market gaps"));
  std::vector<std::string> gap_rects;
  for (const char* fill : {"#ffb800", "#4a6080"}) {
    const std::string tail = std::string("\" fill=\"") + fill + "\"/>";
    for (std::size_t at = svg.find(tail); at != std::string::npos; at = svg.find(tail, at + 1)) {
      const std::size_t start = svg.rfind("<rect", at);
      if (svg.compare(start, 8, "<rect x=") == 0 && svg.find("width=\"12\"", start) > at)
        gap_rects.push_back(fill);
    }
  }
  EXPECT_EQ(gap_rects, (std::vector<std::string>{"#ffb800", "#4a6080"}));
}

TEST(CoverageSvg, OneFileAndNoRows) {
  const std::string one = picture({"only.csv"}, {{2024, 1, 2, 10, 0}});
  EXPECT_THAT(one, HasSubstr("1 file · 1 row written"));
  const std::string none = picture({"empty.csv"}, {});
  EXPECT_THAT(none, HasSubstr("0 rows written"));
  EXPECT_THAT(none, Not(HasSubstr("nan")));
}

}  // namespace
}  // namespace talvorin::report
