// The rows a streaming input's audit hears as they are read
// (MergeAudit::on_rows_read) are the rows it hears later as the merge takes
// and drops them, in the same order: whatever the read blocks, repeated
// timestamps, inputs newest first, and inputs that go to sorted runs, which
// are heard as taken only.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/merge_audit.h"
#include "engine/merge_engine.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::TempFolder;

// Minutes count from the start of 2024.01.01: 1500 gives "2024.01.02,01:00,". The tag fills the
// field after the time and tells apart rows that share a timestamp.
auto row(int minute, const std::string& tag) -> std::string {
  char text[64];
  std::snprintf(text, sizeof text, "2024.01.%02d,%02d:%02d,", 1 + minute / 1440, minute / 60 % 24,
                minute % 60);
  return text + tag + ",1,2,3,4\n";
}

auto rows(int from, int to, const std::string& tag) -> std::string {
  std::string text;
  for (int minute = from; minute < to; ++minute) text += row(minute, tag);
  return text;
}

// The rows of rows(from, to) in reverse. The test compares before it decrements, so from 0 to 3
// the body sees 2, 1, 0.
auto newest_first(int from, int to, const std::string& tag) -> std::string {
  std::string text;
  for (int minute = to; minute-- > from;) text += row(minute, tag);
  return text;
}

// The line number keeps equal rows of one input distinct, so comparing lists checks order as well
// as content. The text is copied, so nothing recorded depends on the row after the callback.
auto describe(const MergeRow& row) -> std::string {
  return std::to_string(row.line) + " " + std::to_string(row.key) + " " + std::string(row.text());
}

// Each input's rows as read and as taken or dropped, and whether it streams.
class RowsHeard final : public MergeAudit {
 public:
  explicit RowsHeard(std::size_t inputs) : read(inputs), taken(inputs), streams(inputs, false) {}
  [[nodiscard]] auto hears_rows_read() const -> bool override { return true; }
  void on_streams(std::size_t input) override { streams.at(input) = true; }
  void on_rows_read(std::size_t input, std::span<const MergeRow> rows) override {
    for (const MergeRow& row : rows) read.at(input).push_back(describe(row));
  }
  // Taken and dropped rows go to one list per input, which therefore holds the order in which the
  // merge used them up. A dropped row is filed under its own input, not under that of the row
  // kept.
  void on_take(const MergeRow& row) override { taken.at(row.input).push_back(describe(row)); }
  void on_drop(const MergeRow& dropped, const MergeRow& /*kept*/) override {
    taken.at(dropped.input).push_back(describe(dropped));
  }
  // The merge begins again from its first row, so what was heard until now is discarded; otherwise
  // those rows would be listed twice.
  void on_restart() override {
    for (auto& list : read) list.clear();
    for (auto& list : taken) list.clear();
    streams.assign(streams.size(), false);
  }

  std::vector<std::vector<std::string>> read;
  std::vector<std::vector<std::string>> taken;
  std::vector<bool> streams;
};

// streams holds, for each input in queue order, whether it is expected to be streamed rather than
// sorted in runs.
struct Case {
  const char* name;
  std::vector<std::string> inputs;
  std::vector<bool> streams;
};

auto cases() -> std::vector<Case> {
  std::string repeats;
  // One, two or three rows per minute in turn, 600 in all.
  for (int minute = 0; minute < 300; ++minute) {
    for (int copy = 0; copy < 1 + minute % 3; ++copy) repeats += row(minute, std::to_string(copy));
  }
  return {
      {"one input", {rows(0, 500, "a")}, {true}},
      {"sharing half their rows", {rows(0, 400, "a"), rows(200, 600, "b")}, {true, true}},
      {"the same rows, told apart by tag",
       {rows(0, 300, "a"), rows(0, 300, "b"), rows(100, 200, "c")},
       {true, true, true}},
      {"repeated timestamps in one input", {repeats, rows(50, 250, "b")}, {true, true}},
      {"newest first", {newest_first(0, 400, "a"), rows(100, 500, "b")}, {true, true}},
      {"out of order, in runs",
       {rows(0, 300, "a"), rows(200, 400, "b") + row(10, "late"), rows(250, 350, "c")},
       {true, false, true}},
      {"skipped records between rows",
       {"Date,Time\n" + rows(0, 100, "a") + "bad,row\n" + rows(100, 200, "a"), rows(50, 150, "b")},
       {true, true}},
  };
}

// A row takes at least 27 bytes, so with blocks of 16 each row is split across reads.
constexpr std::size_t kBlocks[] = {16, 100, 4096, 0};  // 0: the merge's own

// One merge with the rows told as read, one without.
void check(const Case& c, std::size_t block) {
  TempFolder folder;
  const auto inputs = folder.write_inputs(c.inputs);
  MergeOptions options;
  options.read_block = block;
  options.rows_told_as_read = true;
  RowsHeard told(inputs.size());
  options.audit = &told;
  MergeObserver observer;
  ASSERT_EQ(run_merge(inputs, folder.at("told.csv"), observer, options), std::nullopt);
  // Only this flag and the audit change between the two merges, so any difference in the rows
  // taken comes from telling them as read.
  options.rows_told_as_read = false;
  RowsHeard taken(inputs.size());
  options.audit = &taken;
  ASSERT_EQ(run_merge(inputs, folder.at("taken.csv"), observer, options), std::nullopt);
  EXPECT_EQ(told.streams, c.streams);
  EXPECT_EQ(told.taken, taken.taken);
  // With the flag off, no input is reported as streaming, although the audit still says that it
  // hears rows read.
  EXPECT_EQ(taken.streams, std::vector<bool>(inputs.size(), false));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    // Keeps the next comparison from passing on two empty lists.
    EXPECT_FALSE(told.taken[i].empty());
    EXPECT_EQ(told.read[i], c.streams[i] ? told.taken[i] : std::vector<std::string>());
    EXPECT_TRUE(taken.read[i].empty());
  }
}

TEST(RowsRead, AreTheRowsTakenAndDroppedInTheirOrder) {
  for (const Case& c : cases()) {
    for (const std::size_t block : kBlocks) {
      // A failed ASSERT in check leaves only that call, so the remaining combinations still run;
      // the trace names the one that failed.
      SCOPED_TRACE(std::string(c.name) + ", read block " + std::to_string(block));
      check(c, block);
    }
  }
}

}  // namespace
}  // namespace talvorin
