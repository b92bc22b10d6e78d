// The coverage picture from an audit, without a merge: names that XML cannot
// hold as they are, singular counts, and lanes that stay apart.
#include "report/coverage_svg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/support/program_run.h"
#include "report/support/told_row.h"
#include "support/temp_folder.h"

namespace talvorin::report {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Draws a picture in which input 0 wrote all the rows of `kept` and nothing was dropped. The other
// inputs are reported as read with as many records, but get no rows, so they serve only for their
// lanes and names.
auto picture(const std::vector<std::string>& inputs, const std::vector<CandleTime>& kept)
    -> std::string {
  AuditCollector audit(inputs, true);
  for (std::size_t i = 0; i < inputs.size(); ++i) audit.on_input_read(i, 100, kept.size());
  std::string bytes;
  for (const CandleTime& time : kept) audit.on_take(told_row({0, 1, time, "x"}, bytes));
  // The counts are rows read, duplicates and rows written, in that order; with no duplicates the
  // first and last are equal.
  const MergeSummary summary{kept.size(), 0, kept.size()};
  return coverage_svg(gather_facts(audit, "out & <more>.csv", summary, MarketCalendar{}));
}

TEST(CoverageSvg, OddNamesStayWellFormed) {
  // The names cover markup characters, control characters, bytes that are not UTF-8, and valid
  // UTF-8 behind a folder.
  const std::vector<std::string> names = {"a&b<c>\"d\".csv", std::string("bell\x07tab\t.csv"),
                                          "bad\xFF\xFE.csv", "dir/\xC3\xA9t\xC3\xA9.csv"};
  // The rows at 10:01 and 10:05 leave out 10:02, 10:03 and 10:04, which makes the one gap with 3
  // bars missing in the headline below.
  const std::string svg =
      picture(names, {{2024, 1, 2, 10, 0}, {2024, 1, 2, 10, 1}, {2024, 1, 2, 10, 5}});
  EXPECT_THAT(svg, HasSubstr("a&amp;b&lt;c&gt;&quot;d&quot;.csv"));
  // The tab is replaced like the bell character, although XML would allow it.
  EXPECT_THAT(svg, HasSubstr("bell\xEF\xBF\xBDtab\xEF\xBF\xBD.csv"));
  // Two bad bytes give two replacement characters, one for each byte.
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
  // A real parser has the last word on well-formedness, as the substring checks see only the
  // places they name. The test therefore needs xmllint installed.
  const testing::ProgramRun lint = testing::run_tool({"xmllint", "--noout", path});
  EXPECT_EQ(lint.exit_code, 0) << lint.err;
}

// Characters that XML 1.0 does not allow, in an input's name and the
// output's: each as U+FFFD in the lane's name, its tooltip and the title.
TEST(CoverageSvg, CharactersXmlForbidsAreReplaced) {
  // `file` is used as the input's name and as the output's, so one picture shows the replacement
  // in all three places.
  const struct Case {
    const char* name;
    std::string file;
    // U+FFFE is a character that decodes but that XML forbids, so its three bytes become one
    // U+FFFD. An encoded surrogate is not valid UTF-8, so its three bytes become three; likewise
    // the two bytes left of a cut character become two.
    std::string expected;
  } cases[] = {
      {"U+FFFE", "a\xEF\xBF\xBE.csv", "a\xEF\xBF\xBD.csv"},
      {"U+FFFF", "b\xEF\xBF\xBF.csv", "b\xEF\xBF\xBD.csv"},
      {"U+FFFD and U+FFFC stay", "c\xEF\xBF\xBD\xEF\xBF\xBC.csv", "c\xEF\xBF\xBD\xEF\xBF\xBC.csv"},
      {"an encoded surrogate", "d\xED\xA0\x80.csv", "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.csv"},
      {"a C0 control", "e\x01\x1F.csv", "e\xEF\xBF\xBD\xEF\xBF\xBD.csv"},
      {"U+FFFF cut at the end", "f\xEF\xBF", "f\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  testing::TempFolder folder;
  for (const Case& c : cases) {
    const std::vector<std::string> inputs = {c.file};
    AuditCollector audit(inputs, true);
    audit.on_input_read(0, 100, 1);
    std::string bytes;
    audit.on_take(told_row({0, 1, {2024, 1, 2, 10, 0}, "x"}, bytes));
    const std::string svg =
        coverage_svg(gather_facts(audit, c.file, MergeSummary{1, 0, 1}, MarketCalendar{}));
    // The closing tag in the pattern pins the end of the name, so a stray extra replacement
    // character would fail the match.
    EXPECT_THAT(svg, HasSubstr("coverage: " + c.expected + "</text>")) << c.name;
    EXPECT_THAT(svg, HasSubstr("<title>" + c.expected + "</title>" + c.expected + "</text>"))
        << c.name;
    EXPECT_THAT(svg, HasSubstr("<title>" + c.expected + ": 1 record, 1 row written")) << c.name;
    const std::string path = folder.write("c.svg", svg);
    const testing::ProgramRun lint = testing::run_tool({"xmllint", "--noout", path});
    EXPECT_EQ(lint.exit_code, 0) << c.name << ": " << lint.err;
  }
}

// A gap from Friday 20:00 UTC into the FX weekend: its two open hours in
// amber, the weekend in grey, apart.
TEST(CoverageSvg, AGapsOpenAndClosedPartsApart) {
  // Trading stops on Friday at 22:00 UTC and starts again on Sunday at 22:00. Of the minutes
  // missing, those from 20:00 to 21:59 on Friday count, which is 120. The gap is counted once, as
  // one in trading time, and its weekend part does not make it a closed-market gap as well.
  const std::string svg = picture(
      {"a.csv"},
      {{2024, 1, 5, 19, 58}, {2024, 1, 5, 19, 59}, {2024, 1, 7, 22, 0}, {2024, 1, 7, 22, 1}});
  EXPECT_THAT(svg, HasSubstr("1 gap in trading time (120 bars missing) · 0 closed-market gaps"));
  std::vector<std::string> gap_rects;
  for (const char* fill : {"#ffb800", "#4a6080"}) {
    // The pattern opens with the quote that closes the attribute before, and ends with the end of
    // the element, so it matches only where `fill` is the last attribute.
    const std::string tail = std::string("\" fill=\"") + fill + "\"/>";
    for (std::size_t at = svg.find(tail); at != std::string::npos; at = svg.find(tail, at + 1)) {
      // Searching backwards from the match finds the start of the element that the fill belongs
      // to.
      const std::size_t start = svg.rfind("<rect", at);
      // Counts rectangles whose first attribute is x, and leaves out those 12 wide. When no such
      // width follows at all, find gives npos, which is greater than `at`, so the rectangle is
      // still counted.
      if (svg.compare(start, 8, "<rect x=") == 0 && svg.find("width=\"12\"", start) > at)
        gap_rects.push_back(fill);
    }
  }
  // Checks that there is exactly one rectangle of each colour. The order here comes from the loop
  // over the colours and says nothing of where the rectangles lie.
  EXPECT_EQ(gap_rects, (std::vector<std::string>{"#ffb800", "#4a6080"}));
}

TEST(CoverageSvg, OneFileAndNoRows) {
  const std::string one = picture({"only.csv"}, {{2024, 1, 2, 10, 0}});
  EXPECT_THAT(one, HasSubstr("1 file · 1 row written"));
  // With no rows there is no first or last time to scale the axis by, and a division of zero by
  // zero would show up in the picture as "nan".
  const std::string none = picture({"empty.csv"}, {});
  EXPECT_THAT(none, HasSubstr("0 rows written"));
  EXPECT_THAT(none, Not(HasSubstr("nan")));
}

// The attribute `name` of the element that starts at `at`.
auto attribute(const std::string& svg, std::size_t at, const std::string& name) -> std::string {
  // The space in front keeps a short name such as x from matching the end of a longer one. The 3
  // added covers the space, the equals sign and the opening quote. The search does not stop at the
  // end of the element, so the element must have the attribute.
  const std::size_t start = svg.find(" " + name + "=\"", at) + name.size() + 3;
  return svg.substr(start, svg.find('"', start) - start);
}

// Where each text of the picture reaches, from its position, its anchor and
// its characters in the monospaced face (0.6 of the font size wide): every
// one lies inside the picture.
void expect_no_text_cut(const std::string& svg) {
  const double width = std::stod(attribute(svg, svg.find("<svg"), "width"));
  const double height = std::stod(attribute(svg, svg.find("<svg"), "height"));
  for (std::size_t at = svg.find("<text"); at != std::string::npos;
       at = svg.find("<text", at + 1)) {
    const double x = std::stod(attribute(svg, at, "x"));
    const double y = std::stod(attribute(svg, at, "y"));
    const double size = std::stod(attribute(svg, at, "font-size"));
    std::size_t body = svg.find('>', at) + 1;
    // A tooltip inside the text element is not drawn, so its characters must not count towards the
    // width; the 8 is the length of "</title>".
    if (svg.compare(body, 7, "<title>") == 0) body = svg.find("</title>", body) + 8;
    std::string text = svg.substr(body, svg.find("</text>", body) - body);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // An escaped character is drawn as one: the index jumps to its semicolon, which is then
      // counted. This relies on each & in the text starting an escape.
      if (text[i] == '&') i = text.find(';', i);
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so
      // "a&amp;\xC3\xA9" has 3 characters.
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
    }
    const double extent = 0.6 * size * double(chars);
    const std::string anchor =
        svg.substr(at, svg.find('>', at) - at).find("middle") != std::string::npos ? "middle"
                                                                                   : "start";
    // A middle anchor puts half of the extent on either side: at x 100, an extent of 60 reaches
    // from 70 to 130.
    const double left = anchor == "middle" ? x - extent / 2 : x;
    EXPECT_GE(left, 0) << text;
    EXPECT_LE(left + extent, width) << text;
    // y is the baseline of the text, so its top is taken to be one font size higher.
    EXPECT_GE(y - size, 0) << text;
    EXPECT_LE(y, height) << text;
  }
}

// Counts of up to seven digits, labels at the axis' right end, long names.
TEST(CoverageSvg, NoTextIsCutAtAnEdge) {
  std::vector<CandleTime> times;
  for (int day = 1; day <= 31; ++day) times.push_back({2024, 1, day, 0, 0});
  // The last minute of February in a leap year brings the end of the axis right up to March, so
  // the label 2024-03 belongs at the very edge, where centred text would stick out.
  times.push_back({2024, 2, 29, 23, 59});
  const std::vector<std::string> names = {std::string(300, 'a') + ".csv", "b.csv"};
  AuditCollector audit(names, true);
  for (std::size_t i = 0; i < names.size(); ++i) audit.on_input_read(i, 100, times.size());
  std::string bytes;
  for (const CandleTime& time : times) audit.on_take(told_row({0, 1, time, "x"}, bytes));
  // The counts are not those of the 32 rows told above. They are as wide as seven digits get and
  // still add up: 8,888,888 duplicates and 1,111,111 written make 9,999,999.
  const MergeSummary summary{9'999'999, 8'888'888, 1'111'111};
  const std::string svg =
      coverage_svg(gather_facts(audit, std::string(300, 'o') + ".csv", summary, MarketCalendar{}));
  EXPECT_THAT(svg, HasSubstr(">2024-03</text>"));  // the last label, moved in
  expect_no_text_cut(svg);
  // The opposite extreme: an axis of two minutes and a short name.
  expect_no_text_cut(picture({"a.csv"}, {{2024, 1, 2, 10, 0}, {2024, 1, 2, 10, 1}}));
}

// Every gap and every input lane tells its story when hovered; an input
// whose every row was dropped is drawn hollow and says so; with many lanes
// the dates are below them too.
TEST(CoverageSvg, TitlesDroppedInputsAndTheAxisBelow) {
  const std::vector<std::string> names = {"a.csv", "copy.csv"};
  AuditCollector audit(names, true);
  for (std::size_t i = 0; i < names.size(); ++i) audit.on_input_read(i, 100, 3);
  const CandleTime times[] = {{2024, 1, 2, 10, 0}, {2024, 1, 2, 10, 1}, {2024, 1, 2, 10, 5}};
  std::string kept_bytes;
  std::string bytes;
  for (const CandleTime& time : times) {
    // The row's text says 10:00 at all three times; the times expected below come from `time`. The
    // kept row has a buffer of its own because it is passed on once more, next to the dropped row
    // built in `bytes`.
    const MergeRow kept = told_row({0, 1, time, "2024.01.02,10:00,1,2,1,2,5"}, kept_bytes);
    audit.on_take(kept);
    // A drop names the kept row it duplicates, so the take comes first. Both texts are alike,
    // which makes it a plain duplicate and not a conflict.
    audit.on_drop(told_row({1, 1, time, "2024.01.02,10:00,1,2,1,2,5"}, bytes), kept);
  }
  const std::string svg =
      coverage_svg(gather_facts(audit, "out.csv", MergeSummary{6, 3, 3}, MarketCalendar{}));
  // The end given for a gap is the first row after it and is not itself missing: 10:02 up to 10:05
  // is 3 bars.
  EXPECT_THAT(svg, HasSubstr("<title>gap 2024-01-02T10:02 to 2024-01-02T10:05: 3 bars missing, 3 "
                             "with the market open</title>"));
  EXPECT_THAT(svg, HasSubstr("<title>a.csv: 3 records, 3 rows written, 0 dropped, "
                             "2024-01-02T10:00 to 2024-01-02T10:05</title>"));
  // An input with no rows written still has a time range, taken from its dropped rows.
  EXPECT_THAT(svg, HasSubstr("<title>copy.csv: 3 records, 0 rows written, 3 dropped (every row "
                             "dropped: a duplicate of an earlier file), 2024-01-02T10:00 to "
                             "2024-01-02T10:05</title>"));
  EXPECT_THAT(svg, HasSubstr(R"(fill="none" stroke="#0088cc"/>)"));
  const std::string few = picture({"a.csv"}, {{2024, 1, 2, 10, 0}, {2024, 1, 4, 10, 0}});
  // Same rows as in `few`, with 30 lanes in place of one, so that only the number of lanes can
  // change how often a date is drawn.
  const std::string many =
      picture(std::vector<std::string>(30, "f.csv"), {{2024, 1, 2, 10, 0}, {2024, 1, 4, 10, 0}});
  const auto count = [](const std::string& picture, const std::string& part) {
    std::size_t n = 0;
    for (auto at = picture.find(part); at != std::string::npos; at = picture.find(part, at + 1))
      ++n;
    return n;
  };
  // No row falls on 3 January, so the label can come only from the axis and not from the time of a
  // row.
  EXPECT_EQ(count(many, ">2024-01-03</text>"), 2 * count(few, ">2024-01-03</text>"));
  expect_no_text_cut(many);
}

// Inputs of one base name are told apart by the fewest whole components at
// the end of their paths; every other input keeps its base name.
TEST(CoverageSvg, LanesOfOneBaseNameAreToldApart) {
  // `labels` runs parallel to `inputs`: the label at an index is the one expected for the path at
  // that index.
  struct Case {
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> labels;
  };
  // For "deep and shallow" the last two components are both q/EURUSD60.csv, so a third is needed.
  // Where a path has no more components, or the same path is given twice, the whole path is the
  // label, even if that leaves two lanes alike.
  const Case cases[] = {
      {"two folders", {"a/EURUSD60.csv", "b/EURUSD60.csv"}, {"a/EURUSD60.csv", "b/EURUSD60.csv"}},
      {"deep and shallow",
       {"/x/a/q/EURUSD60.csv", "/y/b/q/EURUSD60.csv", "/z/GBP.csv"},
       {"a/q/EURUSD60.csv", "b/q/EURUSD60.csv", "GBP.csv"}},
      {"one is the other's suffix",
       {"a/x.csv", "b/a/x.csv", "x.csv"},
       {"a/x.csv", "b/a/x.csv", "x.csv"}},
      {"the same path twice", {"d/x.csv", "d/x.csv", "e/y.csv"}, {"d/x.csv", "d/x.csv", "y.csv"}},
      {"names differ", {"a/x.csv", "a/y.csv"}, {"x.csv", "y.csv"}},
  };
  for (const Case& c : cases) {
    const std::string svg = picture(c.inputs, {{2024, 1, 2, 10, 0}});
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      // The tooltip holds the full path and the label follows it directly, so the match ties each
      // label to its own input.
      EXPECT_THAT(svg, HasSubstr("<title>" + c.inputs[i] + "</title>" + c.labels[i] + "</text>"))
          << c.name << ": " << c.inputs[i];
    }
  }
}

}  // namespace
}  // namespace talvorin::report
