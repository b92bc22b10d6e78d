// talvorin-merge's reports, run as a separate process: the warnings, -q, the
// JSON report checked against its documented shape, the conflicts CSV, the
// coverage picture (well-formed, and rendered once), nothing written by a
// failed merge, and output bytes that no option changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/support/json_shape.h"
#include "cli/support/program_run.h"
#include "report/conflicts_file.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;
using testing::ProgramRun;
using testing::read_bytes;
using testing::run;
using testing::run_tool;
using testing::TempFolder;

// From a.csv, dashes.csv and b.csv: 3 + 0 + 2 rows loaded. Both rows of b.csv repeat a time of
// a.csv, so 2 are duplicates and 3 remain.
const std::string kSummary = "Rows loaded : 5\nDuplicates  : 2\nFinal rows  : 3\n";

// The schema is read from the source tree and parsed on the first call. The static keeps it until
// the program ends, so the returned reference stays valid between tests.
auto schema() -> const json& {
  static const json parsed =
      json::parse(read_bytes(TALVORIN_SOURCE_DIR "/docs/merge-report.schema.json"));
  return parsed;
}

// Parses a report and checks it against the documented shape.
auto checked_report(const std::string& text) -> json {
  // Text that is not JSON throws here and fails the test. A mismatch of shape is only recorded,
  // with the whole text, and the report is still returned for the checks that follow.
  const json report = json::parse(text);
  EXPECT_EQ(testing::shape_errors(report, schema()), std::vector<std::string>{}) << text;
  return report;
}

// The checker itself finds what breaks the shape.
TEST(ReportShape, MismatchesAreFound) {
  // A small report that fits the shape. It has to pass first, or the mismatches found below could
  // come from the sample itself instead of from the change made to it.
  const json good = json::parse(R"({"format": "talvorin-merge-report/2", "inputs": [],
      "output": {"path": "o", "rows": 0, "first": null, "last": null},
      "duplicates": {"dropped": 0, "identical": 0, "equal": 0, "conflicting": 0,
                     "differs": {"prices": 0, "volume": 0, "other": 0}, "price_tolerance": 0.0,
                     "pairs": [], "conflicts": []},
      "gaps": {"step_minutes": null, "calendar": "fx", "zone": "UTC",
               "trading": {"count": 0, "missing_bars": 0}, "closed": {"count": 0, "missing_bars": 0}, "list": []}})");
  EXPECT_EQ(testing::shape_errors(good, schema()), std::vector<std::string>{});
  // One change each: a wrong constant, numbers given as strings, a time without its T, a number
  // for a name, an unknown calendar, a member the shape does not have, and an input without its
  // members.
  const std::vector<std::pair<std::string, json>> breaks = {
      {"/format", "talvorin-merge-report/1"},
      {"/duplicates/differs/prices", "0"},
      {"/output/rows", "0"},
      {"/output/first", "2024-01-02 10:00"},
      {"/gaps/zone", 3},
      {"/gaps/calendar", "nyse"},
      {"/duplicates/extra", 1},
      {"/inputs", json::array({json::object()})},
  };
  for (const auto& [pointer, value] : breaks) {
    // A fresh copy, so one break does not hide behind the one before it.
    json bad = good;
    // Indexing by pointer creates a member that is absent, which is how /duplicates/extra comes to
    // be added.
    bad[json::json_pointer(pointer)] = value;
    EXPECT_NE(testing::shape_errors(bad, schema()), std::vector<std::string>{}) << pointer;
  }
  json missing = good;
  missing.erase("gaps");
  // The exact message is compared here. The path before the colon is empty because the missing
  // member belongs to the top level.
  EXPECT_EQ(testing::shape_errors(missing, schema()), std::vector<std::string>{": lacks gaps"});
}

// GoogleTest builds a new fixture for each test, so each has its own folder and its own copies of
// the inputs. The members depend on their order: folder_ must come first because the others write
// into it, and warning_ must follow the paths it names.
class MergeReports : public ::testing::Test {
 protected:
  TempFolder folder_;
  // A header, then three rows; one short record on line 5.
  const std::string a_ =
      folder_.write("a.csv",
                    "Date,Time,Open,High,Low,Close,Volume\r\n2024.01.05,21:58,1,2,3,4,5\r\n"
                    "2024.01.05,21:59,1,2,3,4,5\r\n2024.01.07,22:00,1,2,3,4,5\r\nshort,line\r\n");
  // A broker export with dashes in its dates: no row used.
  const std::string dashes_ =
      folder_.write("dashes.csv", "2024-01-05,21:58,1,2,3,4,5\n2024-01-05,21:59,1,2,3,4,5\n");
  // One identical and one conflicting duplicate of a.csv's rows.
  const std::string b_ =
      folder_.write("b.csv", "2024.1.5,21:58,1,2,3,4,5\n2024.01.07,22:00,9,2,3,4,5\n");
  // Only a path; the file appears when a test writes it or a merge succeeds.
  const std::string output_ = folder_.at("out.csv");
  // The rows of a.csv, the first input given to the merge: where two inputs share a time, the
  // earlier one's row is kept. That is why 22:00 has an open of 1, not the 9 of b.csv.
  const std::string merged_ =
      "2024.01.05,21:58,1,2,3,4,5\r\n2024.01.05,21:59,1,2,3,4,5\r\n2024.01.07,22:00,1,2,3,4,5\r\n";
  // a.csv: its header aside, one of five records skipped.
  const std::string warning_ =
      "talvorin-merge: warning: " + a_ +
      ": 2 of 5 records skipped (line 5: 2 fields, fewer than 7)\n"
      "talvorin-merge: warning: " +
      dashes_ +
      ": 0 of 2 records used (line 1: date \"2024-01-05\" is not YYYY.MM.DD); it reads as "
      "YYYY-MM-DD,HH:MM: use --layout auto\n";
};

TEST_F(MergeReports, WarningsFollowTheSummaryAndQuietSilencesBoth) {
  // The inputs go in as a, dashes, b: the order decides which duplicate is kept and the order of
  // the warnings.
  const ProgramRun plain = run({"-o", output_, a_, dashes_, b_});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, kSummary);
  EXPECT_EQ(plain.err, warning_);

  for (const char* quiet : {"-q", "--quiet"}) {
    const ProgramRun r = run({quiet, "-o", output_, a_, dashes_, b_});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Being quiet must not stop the merge itself, so the output is compared in full.
    EXPECT_EQ(read_bytes(output_), merged_);
  }
}

// --strict writes everything as usual, then exits with 3 when a warning was
// given, printed or silenced by -q.
TEST_F(MergeReports, StrictExitsWithThreeAfterAWarning) {
  // The same row as the first of b.csv, whose date is written 2024.1.5. The clean case therefore
  // has duplicates, one of them conflicting in no way, and shows that --strict does not count a
  // duplicate as a warning.
  const std::string clean = folder_.write("clean.csv", "2024.01.05,21:58,1,2,3,4,5\n");
  const std::string empty = folder_.write("empty.csv", "");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } cases[] = {
      {"clean", {"--strict", "-o", output_, clean, b_}, 0, ""},
      {"skipped records", {"--strict", "-o", output_, a_, dashes_, b_}, 3, warning_},
      {"quiet", {"--strict", "-q", "-o", output_, a_, dashes_, b_}, 3, ""},
      {"an empty input",
       {"--strict", "-o", output_, clean, empty},
       3,
       "talvorin-merge: warning: " + empty + ": no records\n"},
      {"not strict",
       {"-o", output_, clean, empty},
       0,
       "talvorin-merge: warning: " + empty + ": no records\n"},
  };
  for (const auto& c : cases) {
    // The cases share one output path. Without this, a file left by the case before would satisfy
    // the last check even if this run wrote nothing.
    std::remove(output_.c_str());
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_FALSE(read_bytes(output_).empty()) << c.name;
  }
}

// Five rows that break the row checks, among good ones: counted per check
// with their lines in the report, and one warning for the file.
TEST_F(MergeReports, RowChecksAreCountedAndWarned) {
  const std::string bars =
      folder_.write("bars.csv",
                    "Date,Time,Open,High,Low,Close,Volume\n"
                    "2024.01.02,10:00,1.085,1.086,1.084,1.0855,100\n"
                    "2024.01.02,10:01,1.085,1.0849,1.084,1.0845,100\n"  // high below open
                    "2024.01.02,10:02,1.085,1.086,1.084,1.0855,100\n"
                    "2024.01.02,10:03,1.085,1.086,1.0851,1.0855,100\n"  // low above open
                    "2024.01.02,10:04,0,1.086,0,1.0855,100\n"  // prices of 0
                    "2024.01.02,10:05,1.085,1.086,1.084,1.0855,-5\n"  // a negative volume
                    "2024.01.02,10:06,1.085,1.086,1.084,1.0855,n/a\n");  // not a number
  // No record is skipped here, so the exit code of 3 comes from the row checks alone.
  const ProgramRun r = run({"--strict", "-o", output_, "--report", "-", bars});
  EXPECT_EQ(r.exit_code, 3);
  // One warning covers the five rows, and it names just the first of them with its reason.
  EXPECT_EQ(r.err, "talvorin-merge: warning: " + bars +
                       ": 5 rows fail the row checks (line 3: high below open or close)\n");
  const json checks = checked_report(r.out)["inputs"][0]["row_checks"];
  EXPECT_EQ(checks, json::parse(R"({
      "high_below_open_or_close": {"count": 1, "lines": [3]},
      "low_above_open_or_close": {"count": 1, "lines": [5]},
      "price_not_positive": {"count": 1, "lines": [6]},
      "volume_negative": {"count": 1, "lines": [7]},
      "not_a_number": {"count": 1, "lines": [8]}})"));
  // Without a report the rows are not followed, and not checked.
  const ProgramRun plain = run({"--strict", "-o", output_, bars});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.err, "");
}

TEST_F(MergeReports, ReportToStandardOutputInPlaceOfTheSummary) {
  const ProgramRun r = run({"-o", output_, "--report", "-", a_, dashes_, b_});
  EXPECT_EQ(r.exit_code, 0);
  // With rows followed, the rows of a.csv and b.csv (high 2, close 4) fail
  // the row checks too.
  const auto checks = [](const std::string& path, const char* rows, const char* line) {
    return "talvorin-merge: warning: " + path + ": " + rows + " rows fail the row checks (line " +
           line + ": high below open or close, low above open or close)\n";
  };
  EXPECT_EQ(
      r.err,
      "talvorin-merge: warning: " + a_ +
          ": 2 of 5 records skipped (line 5: 2 fields, fewer than 7)\n" + checks(a_, "3", "2") +
          "talvorin-merge: warning: " + dashes_ +
          ": 0 of 2 records used (line 1: date \"2024-01-05\" is not YYYY.MM.DD); it reads as "
          "YYYY-MM-DD,HH:MM: use --layout auto\n" +
          checks(b_, "2", "1"));
  // The whole of standard output must parse as JSON, so a summary printed beside the report would
  // fail here.
  const json report = checked_report(r.out);
  EXPECT_EQ(report["format"], "talvorin-merge-report/2");
  EXPECT_EQ(
      report["output"],
      json::parse(R"({"path": ")" + output_ +
                  R"(", "rows": 3, "first": "2024-01-05T21:58", "last": "2024-01-07T22:00"})"));

  // The same run with the option and its value joined by =. -q silences the warnings but leaves a
  // report that was asked for on standard output.
  const ProgramRun quiet = run({"-q", "-o", output_, "--report=-", a_, dashes_, b_});
  EXPECT_EQ(quiet.err, "");
  // Compared as parsed values: nothing in the report may change from one run to the next or depend
  // on -q.
  EXPECT_EQ(json::parse(quiet.out), report);
}

// One run of the program. The files are passed in the order listed, so /inputs/1 in a pointer is
// the second of them.
struct ReportCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> options;
  // Only the named values are compared; the rest of the report is held to the schema by
  // checked_report.
  std::vector<std::pair<std::string, json>> expected;  // JSON pointer, value
};

// The fx week closes on Friday 22:00 and opens on Sunday 22:00 UTC, 2 x 1440 = 2880 minutes. An
// outage from Friday 20:00 adds 120 open bars, so that gap counts as trading with 3000 missing.
// From Saturday 00:00 to Monday 00:00 the last two hours are open in UTC; at +02:00 the same span
// is Friday 22:00 to Sunday 22:00 UTC, wholly closed.
TEST_F(MergeReports, ReportContents) {
  // Open, high, low, close and volume: put after a date and a time it makes the seven fields of a
  // row.
  const std::string row = ",1,2,3,4,5\n";
  const ReportCase cases[] = {
      {"skip reasons and their first lines",
       {{"x.csv", "Date,Time,O,H,L,C,V\n2024.01.02,10:00" + row + "a,b,c\n\n2024-01-02,10:01" +
                      row + "2024.01.02,10:02:00" + row + "\"q\nr\",s\n2024.01.02,10:03" + row}},
       {},
       {{"/inputs/0/records", 7},
        {"/inputs/0/accepted", 2},
        {"/inputs/0/skipped/too_few_fields",
         {{"count", 2},
          {"first", {{"line", 3}, {"text", "a,b,c"}, {"reason", "3 fields, fewer than 7"}}}}},
        {"/inputs/0/skipped/bad_datetime/count", 3},
        {"/inputs/0/skipped/bad_datetime/first/line", 1},
        {"/inputs/0/skipped/bad_datetime/first/reason", "date \"Date\" is not YYYY.MM.DD"},
        {"/inputs/0/first", "2024-01-02T10:00"},
        {"/inputs/0/last", "2024-01-02T10:03"},
        {"/output/rows", 2}}},
      {"the first skipped text is cut at 200 characters",
       {{"x.csv", std::string(300, 'x') + "\n"}},
       {},
       {{"/inputs/0/skipped/too_few_fields/first/text", std::string(200, 'x')}}},
      {"a file with no accepted row",
       {{"x.csv", "2024.01.02,10:00" + row}, {"y.csv", "2024-01-02,10:00" + row}},
       {},
       {{"/inputs/1/accepted", 0},
        {"/inputs/1/written", 0},
        {"/inputs/1/first", nullptr},
        {"/inputs/1/skipped/bad_datetime/first/reason", "date \"2024-01-02\" is not YYYY.MM.DD"}}},
      {"duplicates across files",
       {{"x.csv", "2024.01.02,10:00" + row + "2024.01.02,10:01" + row},
        {"y.csv", "2024.01.02,10:00" + row + "2024.01.02,10:01,1,2,3,4,6\n"}},
       {},
       {{"/duplicates/dropped", 2},
        {"/duplicates/identical", 1},
        {"/duplicates/conflicting", 1},
        {"/duplicates/conflicts/0/time", "2024-01-02T10:01"},
        {"/duplicates/conflicts/0/kept/line", 2},
        {"/duplicates/conflicts/0/dropped/line", 2},
        {"/inputs/0/written", 2},
        {"/inputs/1/dropped", 2}}},
      {"duplicates within a file, written differently",
       {{"x.csv", "2024.01.02,10:00" + row + " 2024.1.2 ,10:00" + row +
                      "2024.01.02,10:00,\"1\",2,3,4,5\n" + "2024.01.02,10:00,1,2,3,4,5,\n"}},
       {},
       {{"/duplicates/dropped", 3},
        {"/duplicates/identical", 2},
        {"/duplicates/conflicting", 1},
        {"/duplicates/conflicts/0/dropped/line", 4}}},
      {"gaps: the fx weekend is closed, a missing minute is not",
       {{"x.csv", "2024.01.05,21:58" + row + "2024.01.05,21:59" + row + "2024.01.07,22:00" + row +
                      "2024.01.07,22:01" + row + "2024.01.07,22:04" + row}},
       {},
       {{"/gaps/step_minutes", 1},
        {"/gaps/calendar", "fx"},
        {"/gaps/zone", "UTC"},
        {"/gaps/trading", {{"count", 1}, {"missing_bars", 2}}},
        {"/gaps/closed", {{"count", 1}, {"missing_bars", 2880}}},
        {"/gaps/list/0",
         {{"start", "2024-01-05T22:00"},
          {"end", "2024-01-07T22:00"},
          {"missing_bars", 2880},
          {"open_bars", 0},
          {"closed_bars", 2880},
          {"kind", "closed"},
          {"skipped", nullptr}}},
        {"/gaps/list/1",
         {{"start", "2024-01-07T22:02"},
          {"end", "2024-01-07T22:04"},
          {"missing_bars", 2},
          {"open_bars", 2},
          {"closed_bars", 0},
          {"kind", "trading"},
          {"skipped", nullptr}}}}},
      {"gaps: an outage into the weekend counts only its open bars",
       {{"x.csv", "2024.01.05,19:58" + row + "2024.01.05,19:59" + row + "2024.01.05,20:00:00" +
                      row + "2024.01.05,20:01:00" + row + "2024.01.07,22:00" + row}},
       {},
       {{"/gaps/trading", {{"count", 1}, {"missing_bars", 120}}},
        {"/gaps/closed", {{"count", 0}, {"missing_bars", 2880}}},
        {"/gaps/list/0/missing_bars", 3000},
        {"/gaps/list/0/skipped",
         {{"count", 2}, {"first_reason", "time \"20:00:00\" is not HH:MM"}}}}},
      {"gaps: 24x7 has no closed time",
       {{"x.csv", "2024.01.05,21:58" + row + "2024.01.05,21:59" + row + "2024.01.07,22:00" + row}},
       {"--calendar", "24x7"},
       {{"/gaps/calendar", "24x7"}, {"/gaps/trading/count", 1}, {"/gaps/closed/count", 0}}},
      {"gaps: weekdays",
       {{"x.csv", "2024.01.05,23:58" + row + "2024.01.05,23:59" + row + "2024.01.08,00:00" + row}},
       {"--calendar=weekdays"},
       {{"/gaps/closed/count", 1}, {"/gaps/trading/count", 0}}},
      {"gaps: the same weekend in fx UTC is partly open",
       {{"x.csv", "2024.01.05,23:58" + row + "2024.01.05,23:59" + row + "2024.01.08,00:00" + row}},
       {},
       {{"/gaps/closed/count", 0}, {"/gaps/trading/count", 1}}},
      {"gaps: fx on a server clock two hours ahead",
       {{"x.csv", "2024.01.05,23:58" + row + "2024.01.05,23:59" + row + "2024.01.08,00:00" + row}},
       {"--utc-offset", "+02:00"},
       {{"/gaps/zone", "+02:00"}, {"/gaps/closed/count", 1}, {"/gaps/trading/count", 0}}},
      {"gaps: hourly bars",
       {{"x.csv", "2024.01.02,01:00" + row + "2024.01.02,02:00" + row + "2024.01.02,05:00" + row}},
       {"--utc-offset=-5"},
       {{"/gaps/step_minutes", 60}, {"/gaps/zone", "-5"}, {"/gaps/list/0/missing_bars", 2}}},
      {"no rows at all",
       {{"x.csv", ""}},
       {},
       {{"/output/rows", 0},
        {"/output/first", nullptr},
        {"/gaps/step_minutes", nullptr},
        {"/inputs/0/records", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case, because the names x.csv and y.csv come back and a report of an earlier
    // case must not be read in place of this one's.
    TempFolder files;
    std::vector<std::string> args = {"-q", "-o", files.at("out.csv"), "--report",
                                     files.at("report.json")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const auto& [name, bytes] : c.files) args.push_back(files.write(name, bytes));
    const ProgramRun r = run(args);
    // Ends the whole test, later cases included, since there would be no report to read. The trace
    // above names the case.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json report = checked_report(read_bytes(files.at("report.json")));
    for (const auto& [pointer, value] : c.expected) {
      // A pointer that leads nowhere yields "(missing)" instead of throwing, so it shows as an
      // ordinary mismatch and the remaining values are still checked.
      EXPECT_EQ(report.value(json::json_pointer(pointer), json("(missing)")), value) << pointer;
    }
  }
}

TEST_F(MergeReports, ConflictsAsCsv) {
  // Commas and quotes stand both in the file's name and in its open price, to show that the two
  // are quoted in the CSV.
  const std::string odd = folder_.write("c,\"d\".csv", "2024.01.07,22:00,\"x,y\",2,3,4,5\n");
  const std::string conflicts = folder_.at("conflicts.csv");
  const ProgramRun r = run({"-o", output_, "--conflicts", conflicts, a_, b_, odd});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes(conflicts), std::string(report::kConflictsHeader) + "2024-01-07T22:00," +
                                       a_ + ",4," + b_ +
                                       ",2,prices,8,1,9,2,2,3,3,4,4,5,5,,\r\n"
                                       "2024-01-07T22:00," +
                                       a_ + ",4,\"" + folder_.at("c,\"\"d\"\".csv") +
                                       "\",1,other,0,1,\"x,y\",2,2,3,3,4,4,5,5,,\r\n");
}

// An input out of time order makes the merge start again with that input in
// sorted runs: nothing heard before the start again is counted twice.
TEST_F(MergeReports, AnInputOutOfOrderIsToldOnce) {
  const std::string reversed = folder_.write(
      "reversed.csv", "2024.01.07,22:00,9,2,3,4,5\nshort\n2024.1.5,21:58,1,2,3,4,5\n");
  const std::string conflicts = folder_.at("conflicts.csv");
  const ProgramRun r =
      run({"-o", output_, "--report", "-", "--conflicts", conflicts, a_, reversed});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Both rows of reversed.csv repeat times of a.csv, the first input, so the output is that of
  // a.csv alone.
  EXPECT_EQ(read_bytes(output_), merged_);
  const json report = checked_report(r.out);
  // Counted over two passes, this would come out above the 3 records the file has.
  EXPECT_EQ(report["inputs"][1]["records"], 3);
  EXPECT_EQ(report["inputs"][1]["skipped"]["too_few_fields"]["count"], 1);
  EXPECT_EQ(report["inputs"][1]["dropped"], 2);
  EXPECT_EQ(report["inputs"][0]["written"], 3);
  EXPECT_EQ(report["duplicates"]["identical"], 1);
  EXPECT_EQ(report["duplicates"]["conflicting"], 1);
  // One line after the header: the conflicts file must not keep a line from before the start
  // again. The dropped row is still named by its line in the input, 1, although the input was
  // sorted.
  EXPECT_EQ(read_bytes(conflicts), std::string(report::kConflictsHeader) + "2024-01-07T22:00," +
                                       a_ + ",4," + reversed +
                                       ",1,prices,8,1,9,2,2,3,3,4,4,5,5,,\r\n");
}

// Two sources of one timestamp each: identical, equal as numbers, the
// volume only, prices 0.00003 and 0.001 apart, an eighth field.
TEST_F(MergeReports, DuplicatesByKindAndTheConflictsInFixedColumns) {
  // Six equal rows a minute apart, against which each row of second.csv changes one thing.
  const std::string first = folder_.write(
      "first.csv",
      "2024.01.02,10:00,1.085,1.086,1.084,1.0855,100\n2024.01.02,10:01,1.085,1.086,1.084,1.0855,100\n"
      "2024.01.02,10:02,1.085,1.086,1.084,1.0855,100\n2024.01.02,10:03,1.085,1.086,1.084,1.0855,100\n"
      "2024.01.02,10:04,1.085,1.086,1.084,1.0855,100\n2024.01.02,10:05,1.085,1.086,1.084,1.0855,100\n");
  const std::string second =
      folder_.write("second.csv",
                    "2024.01.02,10:00,1.085,1.086,1.084,1.0855,100\n"
                    "2024.01.02,10:01,1.08500,1.08600,1.08400,1.08550,100.0\n"
                    "2024.01.02,10:02,1.085,1.086,1.084,1.0855,250\n"
                    "2024.01.02,10:03,1.08503,1.08603,1.08403,1.08553,100\n"
                    "2024.01.02,10:04,1.086,1.087,1.085,1.0865,100\n"
                    "2024.01.02,10:05,1.085,1.086,1.084,1.0855,100,\"x,y\",z\n");
  const std::string conflicts = folder_.at("conflicts.csv");
  const std::string row = "," + first + ",";
  // Raising the tolerance to 0.00005 moves one pair only, that of 10:03, whose prices are 0.00003
  // apart: equal goes from 1 to 2, conflicting from 4 to 3 and prices from 2 to 1. The pair of
  // 10:04, 0.001 apart, stays a conflict.
  const struct {
    const char* tolerance;
    json duplicates;
    // The conflict rows without their CR LF. When empty, the contents of the file are not
    // compared.
    std::vector<std::string> lines;
  } cases[] = {
      {"0",
       {{"identical", 1},
        {"equal", 1},
        {"conflicting", 4},
        {"prices", 2},
        {"volume", 1},
        {"other", 1}},
       {"2024-01-02T10:02" + row + "3," + second +
            ",3,volume,0,1.085,1.085,1.086,1.086,1.084,1.084,1.0855,1.0855,100,250,,",
        "2024-01-02T10:03" + row + "4," + second +
            ",4,prices,0.00003,1.085,1.08503,1.086,1.08603,1.084,1.08403,1.0855,1.08553,100,100,,",
        "2024-01-02T10:04" + row + "5," + second +
            ",5,prices,0.001,1.085,1.086,1.086,1.087,1.084,1.085,1.0855,1.0865,100,100,,",
        "2024-01-02T10:05" + row + "6," + second +
            ",6,other,0,1.085,1.085,1.086,1.086,1.084,1.084,1.0855,1.0855,100,100,,"
            "\"\"\"x,y\"\",z\""}},
      {"0.00005",
       {{"identical", 1},
        {"equal", 2},
        {"conflicting", 3},
        {"prices", 1},
        {"volume", 1},
        {"other", 1}},
       {}},
  };
  for (const auto& c : cases) {
    const ProgramRun r = run({"-o", output_, "--report", "-", "--conflicts", conflicts,
                              "--price-tolerance", c.tolerance, first, second});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json duplicates = checked_report(r.out)["duplicates"];
    // Brings the nested counts of differs up beside the others, so one comparison covers the six.
    const json counts = {
        {"identical", duplicates["identical"]},      {"equal", duplicates["equal"]},
        {"conflicting", duplicates["conflicting"]},  {"prices", duplicates["differs"]["prices"]},
        {"volume", duplicates["differs"]["volume"]}, {"other", duplicates["differs"]["other"]}};
    EXPECT_EQ(counts, c.duplicates) << c.tolerance;
    // The two files form one pair. Its greatest difference is 0.001 under both tolerances, since
    // it comes from 10:04, while the counts of equal and conflicting are taken from the report and
    // were checked just above.
    EXPECT_EQ(duplicates["pairs"],
              json::parse(R"([{"kept": ")" + first + R"(", "dropped": ")" + second +
                          R"(", "identical": 1, "equal": )" + duplicates["equal"].dump() +
                          R"(, "conflicting": )" + duplicates["conflicting"].dump() +
                          R"(, "max_price_diff": 0.001}])"));
    std::string expected(report::kConflictsHeader);
    for (const std::string& line : c.lines) expected += line + "\r\n";
    if (!c.lines.empty()) {
      EXPECT_EQ(read_bytes(conflicts), expected);
    }
  }
  // With no tolerance the file has a row per conflict, every row as wide as
  // the header, and pandas reads the prices as numbers.
  run({"-o", output_, "--conflicts", conflicts, first, second});
  // Tells by the exit code whether pandas can be imported. If not, the test is marked as skipped,
  // after the checks above have run.
  if (run_tool({"/usr/bin/python3", "-c", "import pandas"}).exit_code != 0) {
    GTEST_SKIP() << "python3-pandas is not installed (scripts/setup.sh installs it)";
  }
  // Prints the set of row widths, which must be 19 alone, then the table's shape and a few
  // columns, then the columns read as floating point, then the extra fields of the fourth
  // conflict. kept_rest is listed among the floats because it is empty in every row, which pandas
  // reads as NaN; the volumes are whole numbers and so are not listed.
  const ProgramRun pandas = run_tool(
      {"/usr/bin/python3", "-c",
       "import csv, sys, pandas\n"
       "print(sorted({len(r) for r in csv.reader(open(sys.argv[1], newline=''))}))\n"
       "d = pandas.read_csv(sys.argv[1])\n"
       "print(d.shape, d['timestamp'][0], d['differs'].tolist(), d['max_price_diff'].tolist())\n"
       "print(','.join(c for c in d.columns if d[c].dtype.kind == 'f'))\n"
       "print(d['dropped_rest'][3])\n",
       conflicts});
  EXPECT_EQ(pandas.out,
            "[19]\n"
            "(4, 19) 2024-01-02T10:02 ['volume', 'prices', 'prices', 'other'] "
            "[0.0, 3e-05, 0.001, 0.0]\n"
            "max_price_diff,kept_open,dropped_open,kept_high,dropped_high,kept_low,dropped_low,"
            "kept_close,dropped_close,kept_rest\n"
            "\"x,y\",z\n")
      << pandas.err;
}

// The PNG's width and height from its IHDR chunk.
auto png_size(const std::string& png) -> std::pair<unsigned, unsigned> {
  // A PNG starts with 8 signature bytes, then the chunk's length and type, 4 bytes each, so the
  // width is at 16 and the height at 20, ending at byte 24. Anything shorter or with another
  // signature gives 0 by 0, which fails the width check of the caller.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  // Most significant byte first: 00 00 04 B0 is 4 x 256 + 176 = 1200. The cast to unsigned char
  // matters for bytes such as B0, which as a signed char would be negative and set the upper bits
  // of the result.
  const auto be32 = [&](std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {be32(16), be32(20)};
}

// max_price_diff is the decimal difference as it is, written as a JSON
// number with a point: no binary fraction, no exponent.
TEST_F(MergeReports, MaxPriceDiffIsTheExactDecimal) {
  // Values that a double would spoil: 9999999999999999999 less 0.5 needs twenty digits, and a
  // difference of 1 in the twenty-second decimal vanishes next to 1. A whole difference gets ".0".
  // In the last case the volumes differ in their final digit only, which is still a conflict, with
  // a price difference of 0.0.
  const struct {
    const char* name;
    const char* kept;
    const char* dropped;
    const char* max_price_diff;
  } cases[] = {
      {"five decimals", "3.15988,3.15988,3.15988,3.15988,1", "1.57994,1.57994,1.57994,1.57994,1",
       "1.57994"},
      {"nineteen digits", "9999999999999999999,9999999999999999999,9999999999999999999,1,1",
       "0.5,0.5,0.5,0.5,1", "9999999999999999998.5"},
      {"nineteen digits, whole", "9999999999999999999,9999999999999999999,1,1,1", "0,0,0,0,1",
       "9999999999999999999.0"},
      {"twenty-two decimals", "1.0000000000000000000001,1,1,1,1", "1,1,1,1,1",
       "0.0000000000000000000001"},
      {"the volume only", "1,1,1,1,0.0026323700000000054", "1,1,1,1,0.0026323700000000055", "0.0"},
  };
  for (const auto& c : cases) {
    const std::string kept =
        folder_.write("kept.csv", std::string("2024.01.02,10:00,") + c.kept + "\n");
    const std::string dropped =
        folder_.write("dropped.csv", std::string("2024.01.02,10:00,") + c.dropped + "\n");
    const ProgramRun r = run({"-o", output_, "--report", "-", kept, dropped});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json report = checked_report(r.out);
    // Numbers are compared to the last digit, so even a volume that differs only in its nineteenth
    // decimal is one conflict.
    EXPECT_EQ(report["duplicates"]["conflicting"], 1) << c.name;
    // Once for the pair, once for the conflict.
    const std::string field = std::string("\"max_price_diff\": ") + c.max_price_diff + "\n";
    // Counted in the raw text, because parsing would turn the number into a double and lose the
    // digits under test. The line end closes the search text, so "0.0" does not match the
    // beginning of a longer number.
    std::size_t found = 0;
    for (std::size_t at = r.out.find(field); at != std::string::npos;
         at = r.out.find(field, at + 1))
      ++found;
    EXPECT_EQ(found, 2U) << c.name << "\n" << r.out;
  }
}

TEST_F(MergeReports, CoverageIsWellFormedAndRenders) {
  const std::string svg = folder_.at("coverage.svg");
  const ProgramRun r = run({"-o", output_, "--coverage", svg, a_, dashes_, b_});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = read_bytes(svg);
  // dashes.csv counts as one of the three files although it gave no row, and the check below finds
  // its label in the picture too.
  EXPECT_THAT(text, HasSubstr("3 files · 3 rows written · 2 duplicates (1 conflicting)"));
  EXPECT_THAT(text, HasSubstr(">dashes.csv</text>"));
  // Parses the picture without printing it; the exit code tells whether it is well-formed XML.
  const ProgramRun lint = run_tool({"xmllint", "--noout", svg});
  EXPECT_EQ(lint.exit_code, 0) << lint.err;

  const std::string png = folder_.at("coverage.png");
  const ProgramRun render = run_tool({"rsvg-convert", "-o", png, svg});
  // Must hold before the PNG is read, as there may be no file otherwise.
  ASSERT_EQ(render.exit_code, 0) << render.err;
  const auto [width, height] = png_size(read_bytes(png));
  EXPECT_EQ(width, 1200u);
  EXPECT_GT(height, 150u);
  EXPECT_GT(read_bytes(png).size(), 5000u);  // text and lanes, not a blank page
}

// Five hundred lanes: each name stays in its own lane and long names are cut.
TEST_F(MergeReports, CoverageOfFiveHundredFiles) {
  std::vector<std::string> args = {"-q", "-o", output_, "--coverage", folder_.at("many.svg")};
  // The days run from 1 to 28 and begin again, so file 28 has the same times as file 0 and many
  // rows are duplicates. File 7 alone has a long name, eighty letters, to be cut.
  for (int i = 0; i < 500; ++i) {
    const std::string day = std::to_string(1 + i % 28);
    const std::string name = (i == 7 ? std::string(80, 'n') : "f") + std::to_string(i) + ".csv";
    args.push_back(folder_.write(
        name, "2024.02." + day + ",10:00,1,2,3,4,5\n2024.02." + day + ",10:01,1,2,3,4,5\n"));
  }
  ASSERT_EQ(run(args).exit_code, 0);
  const std::string svg = read_bytes(folder_.at("many.svg"));
  EXPECT_EQ(run_tool({"xmllint", "--noout", folder_.at("many.svg")}).exit_code, 0);
  EXPECT_THAT(svg, HasSubstr("nnnnnnnnnnnn…</text>"));
  // Names at the left: one per lane, each at least its font size below the last.
  std::vector<double> ys;
  double font = 0;
  // Picks out the texts that start at the left edge, x 12.0; texts placed elsewhere do not match.
  const std::string name_text = "<text x=\"12.0\" y=\"";
  for (auto at = svg.find(name_text); at != std::string::npos; at = svg.find(name_text, at + 1)) {
    // Twelve characters are enough for the number; stod stops at the quote that ends it.
    ys.push_back(std::stod(svg.substr(at + name_text.size(), 12)));
    // Searched from the start of this text element, so the size belongs to the name just found. 11
    // is the length of the search text, which leaves size_at on the first digit.
    const auto size_at = svg.find("font-size=\"", at) + 11;
    font = std::stod(svg.substr(size_at, 8));
  }
  // Stops here when the count is off, because the loop below relies on which entry is which.
  ASSERT_EQ(ys.size(), 503u);  // the title, the counts, the output and 500 inputs
  EXPECT_GE(font, 7.0);
  // Begins with the first input, entry 3, measured against the output at entry 2. The title and
  // the counts above are not lanes. font holds the size found last, that of the last name.
  for (std::size_t i = 3; i < ys.size(); ++i) EXPECT_GE(ys[i] - ys[i - 1], font) << i;
}

// The missing input comes last, after two good ones, so the program has work in hand when it
// fails, and still none of its files may be left behind.
TEST_F(MergeReports, AFailedMergeWritesNoReport) {
  const std::string gone = folder_.at("gone.csv");
  folder_.write("out.csv", "earlier\r\n");
  folder_.write("old.json", "{}");
  // Taken after the earlier output and report are in place. Comparing the names again afterwards
  // would also show a temporary file that was left over.
  const std::vector<std::string> names_before = folder_.names();
  const ProgramRun r = run({"-o", output_, "--report", folder_.at("old.json"), "--conflicts",
                            folder_.at("c.csv"), "--coverage", folder_.at("c.svg"), a_, b_, gone});
  // A failed run exits with 1, as against 2 for a usage error and 3 for warnings under --strict.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith("talvorin-merge: " + gone + ": "));
  EXPECT_EQ(read_bytes(output_), "earlier\r\n");
  EXPECT_EQ(read_bytes(folder_.at("old.json")), "{}");
  EXPECT_EQ(folder_.names(), names_before);

  // With the report on standard output there is no file to hold back, so nothing may be printed
  // before the merge has succeeded.
  const ProgramRun to_stdout = run({"-o", output_, "--report", "-", a_, gone});
  EXPECT_EQ(to_stdout.exit_code, 1);
  EXPECT_EQ(to_stdout.out, "");

  // A conflicts file that cannot be started stops the run before any work.
  const ProgramRun no_folder = run({"-o", output_, "--conflicts", folder_.at("none/c.csv"), a_});
  EXPECT_EQ(no_folder.exit_code, 1);
  // The message starts with the conflicts path, whose folder does not exist, and the earlier
  // output is untouched.
  EXPECT_THAT(no_folder.err,
              ::testing::StartsWith("talvorin-merge: " + folder_.at("none/c.csv") + ": "));
  EXPECT_EQ(read_bytes(output_), "earlier\r\n");
  EXPECT_EQ(folder_.names(), names_before);
}

TEST_F(MergeReports, NoOptionChangesTheOutputBytes) {
  // Reports, calendar and offset describe the rows and must not alter them: the +0530 here applies
  // to the calendar, and no time in the output moves.
  const std::vector<std::vector<std::string>> option_sets = {
      {},
      {"-q"},
      {"--report", "-"},
      {"--report", folder_.at("r.json"), "--conflicts", folder_.at("c.csv"), "--coverage",
       folder_.at("c.svg")},
      {"--calendar", "24x7", "--utc-offset", "+0530", "--report", folder_.at("r.json")},
  };
  for (const auto& options : option_sets) {
    std::vector<std::string> args = {"-o", output_};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {a_, dashes_, b_});
    EXPECT_EQ(run(args).exit_code, 0);
    EXPECT_EQ(read_bytes(output_), merged_) << ::testing::PrintToString(options);
  }
}

TEST_F(MergeReports, UsageErrors) {
  // Among the offsets, "3" fails for want of a sign and "+25:00" for its size. An option at the
  // end of the line has no value left to take, and two reports, or a report and the output, may
  // not share one path.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-o", output_, "--calendar", "nyse", a_}, "unknown calendar nyse (24x7, weekdays or fx)"},
      {{"-o", output_, "--utc-offset", "3", a_}, "bad UTC offset 3 (e.g. +03:00, -5, +0530)"},
      {{"-o", output_, "--utc-offset=+25:00", a_},
       "bad UTC offset +25:00 (e.g. +03:00, -5, +0530)"},
      {{"-o", output_, a_, "--report"}, "option --report needs a file name or -"},
      {{"-o", output_, "--coverage", output_, a_},
       "a report would overwrite the output " + output_},
      {{"-o", output_, "--report", "r", "--conflicts", "r", a_},
       "two reports would be written to r"},
      {{"-o", "-", "--report", "-", a_}, "--report - and -o - cannot both use standard output"},
      {{"-o", output_, "--price-tolerance", "-0.1", a_},
       "invalid price tolerance '-0.1' (for example 0.00005)"},
      {{"-o", output_, "--price-tolerance=1,5", a_},
       "invalid price tolerance '1,5' (for example 0.00005)"},
      {{"-o", output_, a_, "--price-tolerance"}, "option --price-tolerance needs a number"},
  };
  for (const auto& [args, message] : cases) {
    const ProgramRun r = run(args);
    EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
    // The line end is part of the comparison, so the message must be complete on the first line;
    // more text may follow it.
    EXPECT_THAT(r.err, ::testing::StartsWith("talvorin-merge: " + message + "\n"));
    EXPECT_EQ(r.out, "");
  }
}

// --help and the manual page name every option.
TEST_F(MergeReports, HelpAndManualNameEveryOption) {
  const std::string help = run({"--help"}).out;
  const std::string manual = read_bytes(TALVORIN_SOURCE_DIR "/packaging/talvorin-merge.1");
  for (const char* option :
       {"-o", "--output", "-q", "--quiet", "--strict", "--report", "--conflicts",
        "--price-tolerance", "--coverage", "--calendar", "--utc-offset", "--memory", "-h", "--help",
        "--version", "--zone", "--zone-of", "--output-zone", "--holidays"}) {
    // Checked for the help as it stands; the manual is searched for the escaped form made below,
    // so --zone is looked up as \-\-zone.
    EXPECT_THAT(help, HasSubstr(option));
    std::string roff;  // the manual writes each dash as \-
    for (const char c : std::string_view(option))
      roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(roff), std::string::npos) << roff;
  }
}

}  // namespace
}  // namespace talvorin
