// Inputs written newest first are read from their end and streamed: whatever
// the read blocks, line ends, header, last line, repeated timestamps and
// skipped records, the output, the summary and every audit call are those of
// the reference merge, which sorts them; an input that turns, or holds what
// cannot be read from the end, is read from its start as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/reference_merge.h"
#include "engine/support/engine_run.h"

namespace talvorin {
namespace {

using testing::expect_as_reference;
using testing::Result;
using testing::TempFolder;
using testing::read_bytes;
using testing::run;
using testing::SummaryObserver;
using testing::streaming;

// "2024.01.01,<hh:mm>,<tag>,1,2,3,4" with `end` after it, minute by minute
// from the day's start.
auto row(int minute, const std::string& tag, const char* end = "\n") -> std::string {
  // Months here have 28 days, so the stamp is a valid date in whichever month it falls: minute 900
  // gives 2024.01.01,15:00, and minute 40320 would give 2024.02.01,00:00. A row with a one-letter
  // tag and LF is 27 bytes, the measure for the read blocks below.
  char text[64];
  std::snprintf(text, sizeof text, "2024.%02d.%02d,%02d:%02d,", 1 + minute / 1440 / 28,
                1 + minute / 1440 % 28, minute / 60 % 24, minute % 60);
  return text + tag + ",1,2,3,4" + end;
}

// Keeps the order given and the repeats, so it builds what newest_first cannot: minutes 9, 9, 9
// with one tag give three identical rows, and 10, 20, 30 put after a falling run make the file
// turn, since 20 follows 10.
auto rows(const std::vector<int>& minutes, const std::string& tag, const char* end = "\n")
    -> std::string {
  std::string text;
  for (const int minute : minutes) text += row(minute, tag, end);
  return text;
}

// `count` minutes from `first` on, newest first.
auto newest_first(int count, int first, const std::string& tag, const char* end = "\n")
    -> std::string {
  std::string text;
  // The comparison comes before the decrement, so the body sees first + count - 1 down to first
  // itself: a count of 3 from 5 gives minutes 7, 6, 5. A count of 0 gives no rows.
  for (int minute = first + count; minute-- > first;) text += row(minute, tag, end);
  return text;
}

// Each string is the content of one input file. No expected output is stated, because the
// reference merge of the same files supplies it.
struct Case {
  const char* name;
  std::vector<std::string> inputs;
};

auto cases() -> std::vector<Case> {
  std::string tagged_repeats;
  // Minutes fall from 299 to 0 while the copies of one minute stand in rising order: minute 299
  // has r0, r1 and r2, since 299 % 3 is 2, and minute 0 has r0 alone. Reading from the end meets
  // r2 before r0, and the tags let the output show which copy was taken.
  for (int minute = 300; minute-- > 0;) {
    for (int copy = 0; copy < 1 + minute % 3; ++copy)
      tagged_repeats += row(minute, "r" + std::to_string(copy));
  }
  std::string long_repeat;
  // The 200 rows of minute 50 take 6490 bytes, more than the explicit block of 4096, so this group
  // of equal timestamps cannot lie within one such block. The runs around it keep clear of minute
  // 50: 90 down to 51 before it, 39 down to 0 after it.
  for (int copy = 0; copy < 200; ++copy) long_repeat += row(50, "same" + std::to_string(copy));
  return {
      {"newest first, LF", {newest_first(500, 0, "a")}},
      {"newest first, CR LF", {newest_first(500, 0, "a", "\r\n")}},
      {"a header line", {"Date,Time,Open,High,Low,Close,Volume\n" + newest_first(300, 0, "a")}},
      {"a header line, CR LF",
       {"Date,Time,Open,High,Low,Close,Volume\r\n" + newest_first(300, 0, "a", "\r\n")}},
      {"a byte-order mark", {"\xEF\xBB\xBF" + newest_first(100, 0, "a")}},
      {"a last line without line end", {newest_first(200, 1, "a") + row(0, "last", "")}},
      {"a last line without line end, CR LF",
       {newest_first(200, 1, "a", "\r\n") + row(0, "last", "")}},
      {"equal timestamps inside one file", {tagged_repeats}},
      {"equal timestamps over many blocks",
       {newest_first(40, 51, "a") + long_repeat + newest_first(40, 0, "b")}},
      {"the first rows alike", {rows({9, 9, 9, 8, 7, 7, 1}, "a")}},
      {"one row", {rows({5}, "a")}},
      {"reversed, then turns", {newest_first(100, 200, "a") + rows({10, 20, 30}, "b")}},
      {"reversed, then turns in its last block", {newest_first(300, 10, "a") + rows({0, 5}, "b")}},
      {"reversed, then up at its end", {newest_first(300, 10, "a") + rows({400}, "b")}},
      {"skipped records with their lines",
       {"x\n" + newest_first(50, 100, "a") + "2024.13.01,00:00,1,2,3,4,5\n" +
        newest_first(50, 40, "b") + "short,row\n\n" + newest_first(30, 0, "c") + "end,row\n"}},
      {"skipped records at blocks' starts", {[] {
         std::string text;
         // A row of 27 bytes and a bad line of 9 make a pair of 36. Blocks of 100 bytes shift by
         // 28 against these pairs, so the cuts fall at changing places, some inside a row and some
         // inside a bad line.
         for (int minute = 400; minute-- > 0;) text += row(minute, "a") + "bad,line\n";
         return text;
       }()}},
      {"skipped records, CR LF and lone CRs",
       {"bad,one\r\n" + newest_first(100, 10, "a", "\r\n") + row(8, "b", "\r") + "bad,two\r\n" +
        newest_first(3, 5, "c", "\r") + "bad,three\r\n\r\n" + row(4, "d", "\r\n") + "bad,four"}},
      {"a quoted field", {newest_first(100, 10, "a") + "2024.01.01,00:05,\"q\",1,2,3,4\n"}},
      {"a lone CR", {newest_first(100, 10, "a") + row(5, "b", "\r") + row(4, "c")}},
      {"beside oldest-first inputs",
       {newest_first(400, 0, "new"), rows({0, 3, 50, 51, 52, 399, 400}, "old"),
        newest_first(100, 350, "late", "\r\n")}},
      {"two newest first, overlapping", {newest_first(300, 0, "a"), newest_first(300, 150, "b")}},
  };
}

// At 16 bytes a row of 27 has to span blocks, at 100 a block holds between three and four such
// rows, and at 4096 about 150, so the LF case of 500 rows, 13500 bytes, still needs four blocks.
constexpr std::size_t kBlocks[] = {16, 100, 4096, 0};  // 0: the merge's own

TEST(FromEndMerge, GivesWhatTheReferenceMergeGives) {
  for (const Case& c : cases()) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.name) + ", read block " + std::to_string(block));
      TempFolder folder;
      const auto inputs = folder.write_inputs(c.inputs);
      MergeOptions options;
      options.read_block = block;
      expect_as_reference(inputs, folder, options);
    }
  }
}

// An audit that hears records only, not rows: a merge keeps no row's line
// for it, yet its skipped records come with the file's lines.
class RecordsOnly final : public MergeAudit {
 public:
  explicit RecordsOnly(std::size_t inputs) : per_input(inputs) {}
  // An input started a second time drops what was heard before, so the list holds the calls of its
  // last reading alone. Otherwise a reading given up and begun again could leave its records
  // twice.
  void on_input_start(std::size_t input) override { per_input.at(input).clear(); }
  // Skipped records and the read call go into one list per input as text, so comparing two lists
  // checks the order of the calls along with their values. An input number beyond the count given
  // to the constructor makes at() throw.
  void on_skipped(std::size_t input, const SkippedRecord& record) override {
    per_input.at(input).push_back("skipped line " + std::to_string(record.line) + " reason " +
                                  std::to_string(int(record.reason)) + " after " +
                                  std::to_string(record.after_key));
  }
  void on_input_read(std::size_t input, std::uint64_t bytes, std::uint64_t records) override {
    per_input.at(input).push_back("read " + std::to_string(bytes) + " bytes " +
                                  std::to_string(records) + " records");
  }
  [[nodiscard]] auto wants_rows() const -> bool override { return false; }
  std::vector<std::vector<std::string>> per_input;
};

TEST(FromEndMerge, TellsSkippedRecordsWithTheirLinesToAnAuditOfRecords) {
  for (const Case& c : cases()) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.name) + ", read block " + std::to_string(block));
      TempFolder folder;
      const auto inputs = folder.write_inputs(c.inputs);
      MergeOptions options;
      options.read_block = block;
      // One audit for each merge, sized to the case's inputs, so the two sets of calls stay apart.
      // The options take only a pointer, so an audit has to live until its merge has returned.
      RecordsOnly plain_audit(inputs.size());
      RecordsOnly stream_audit(inputs.size());
      SummaryObserver observer;
      options.audit = &plain_audit;
      ASSERT_EQ(run_reference_merge(inputs, folder.at("plain.csv"), observer, options),
                std::nullopt);
      // Only the audit changes between the two runs; the read block stays as set above.
      options.audit = &stream_audit;
      ASSERT_EQ(run_merge(inputs, folder.at("stream.csv"), observer, options), std::nullopt);
      EXPECT_EQ(read_bytes(folder.at("stream.csv")), read_bytes(folder.at("plain.csv")));
      // Lists are compared input by input, so how the calls of different inputs interleave is not
      // checked.
      EXPECT_EQ(stream_audit.per_input, plain_audit.per_input);
    }
  }
}

// A fault of the format is reported where it stands, as reading from the
// start reports it.
TEST(FromEndMerge, ReportsAFaultAsReadingFromTheStart) {
  struct FaultCase {
    const char* name;
    std::string input;
  };
  const std::vector<FaultCase> faults = {
      {"bad UTF-8 near the end", newest_first(200, 10, "a") + "2024.01.01,00:05,\xFF,1,2,3,4\n"},
      {"bad UTF-8 near the start",
       row(900, "a") + "2024.01.01,00:05,\xC3,1,2,3,4\n" + newest_first(200, 10, "b")},
  };
  for (const FaultCase& c : faults) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.name) + ", read block " + std::to_string(block));
      TempFolder folder;
      const auto inputs = folder.write_inputs({c.input});
      MergeOptions options;
      options.read_block = block;
      const Result plain = run(run_reference_merge, inputs, folder.at("plain.csv"), options);
      const Result stream = run(streaming, inputs, folder.at("stream.csv"), options);
      // Both errors must be there before -> reads them, since that is undefined on an empty
      // optional; ASSERT leaves the test where EXPECT would go on.
      ASSERT_NE(plain.error, std::nullopt);
      ASSERT_NE(stream.error, std::nullopt);
      EXPECT_EQ(stream.error->message, plain.error->message);
    }
  }
}

}  // namespace
}  // namespace talvorin
