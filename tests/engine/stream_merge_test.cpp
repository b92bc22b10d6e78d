// The streaming merge against the in-memory reference: the same output bytes,
// the same counts, the same failing file and the same audit, for sorted and
// unsorted inputs, with the memory budget ample or tiny (runs spilled to a
// temporary file), and with more inputs than files may be open at once.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/row_by_row_audit.h"
#include "engine/support/engine_run.h"
#include "engine/support/recording_audit.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::expect_as_reference;
using testing::same;
using testing::ChildEnd;
using testing::read_bytes;
using testing::Result;
using testing::run;
using testing::streaming;
using testing::run_in_child;
using testing::TempFolder;

// "2024.01.01,<hh:mm>,<tag>,1,2,3,4" with a line end.
auto row(int minute, const std::string& tag) -> std::string {
  char text[64];
  std::snprintf(text, sizeof text, "2024.01.01,%02d:%02d,", minute / 60 % 24, minute % 60);
  return text + tag + ",1,2,3,4\n";
}

auto rows(const std::vector<int>& minutes, const std::string& tag) -> std::string {
  std::string text;
  for (std::size_t i = 0; i < minutes.size(); ++i) text += row(minutes[i], tag + std::to_string(i));
  return text;
}

// `count` rows a minute apart from 2024.01.01 00:00 (plus `first` minutes),
// with CR LF line ends; every `lf_every`-th row (if any) ends in LF alone.
auto crlf_rows(int count, const std::string& tag, int lf_every = 0, int first = 0) -> std::string {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int minute = first + i;
    char line[80];
    std::snprintf(line, sizeof line, "2024.01.%02d,%02d:%02d,%s%d,1,2,3,4", 1 + minute / 1440,
                  minute / 60 % 24, minute % 60, tag.c_str(), i);
    text += line;
    text += lf_every != 0 && i % lf_every == 0 ? "\n" : "\r\n";
  }
  return text;
}

// Rows with CR LF line ends at the minutes from 0 to `count` - 1 that
// `every` does not divide.
auto crlf_rows_but_every(int count, int every, const std::string& tag) -> std::string {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i % every != 0) text += crlf_rows(1, tag + std::to_string(i) + "_", 0, i);
  }
  return text;
}

// Records with too few fields, at least `bytes` of them.
auto skipped_records(std::size_t bytes) -> std::string {
  const std::string record = std::string(98, 'x') + ",x\r\n";
  std::string text;
  while (text.size() < bytes) text += record;
  return text;
}

// Budgets: the default, one that holds a few rows, and one that holds none.
const std::size_t kBudgets[] = {MergeOptions::kDefaultMemoryBudget, 200, 1};

struct Case {
  const char* name;
  std::vector<std::string> inputs;
};

auto cases() -> std::vector<Case> {
  std::vector<int> long_sorted;
  std::vector<int> long_shuffled;
  for (int i = 0; i < 300; ++i) {
    long_sorted.push_back(i);
    long_shuffled.push_back(i * 37 % 300);
  }
  return {
      {"sorted inputs", {rows({1, 2, 5, 9}, "a"), rows({0, 2, 3, 9, 10}, "b")}},
      {"unsorted inputs", {rows({5, 1, 4, 1, 3}, "a"), rows({9, 2, 6, 5, 3}, "b")}},
      {"one sorted, one not", {rows({1, 2, 3, 4}, "a"), rows({4, 3, 2, 1}, "b")}},
      {"sorted except for its last row", {rows({1, 3, 5, 7, 9, 2}, "a"), rows({2, 4, 6}, "b")}},
      {"equal timestamps within a file", {rows({1, 1, 1, 2, 2}, "a")}},
      {"equal timestamps across files",
       {rows({1, 2, 3}, "a"), rows({1, 2, 3}, "b"), rows({1, 2, 3}, "c")}},
      {"a tie across run boundaries",
       {rows({7, 7, 7, 7, 7, 7, 1, 7, 7, 7, 7}, "a"), rows({7, 0}, "b")}},
      {"empty and header-only files",
       {"", "Date,Time,Open,High,Low,Close,Volume\n", rows({1}, "a"), "\xEF\xBB\xBF", "\n\n"}},
      {"skipped records between rows",
       {"x\n" + row(3, "a") + "2024.13.01,00:00,1,2,3,4,5\n" + row(1, "b") + "short,row\n",
        rows({2}, "c")}},
      {"quoted fields and odd line ends",
       {"2024.01.01,00:02,\"a,b\",\"q\"\"q\",4,5,6\r2024.01.01,00:01,x,2,3,4,5\r\n",
        "\"2024.1.1\",\" 0:02\",y,2,3,4,5"}},
      {"budget exceeded many times over",
       {rows(long_shuffled, "s"), rows(long_sorted, "t"), rows(long_shuffled, "u")}},
      {"long sorted inputs", {rows(long_sorted, "s"), rows(long_sorted, "t")}},
      // Larger than a read block (at most 1 MiB): rows cut by a block's end,
      // and a first block that gives no row at all.
      // Rows of one input that come before any other's are taken at once.
      {"CR LF inputs one after another, partly overlapping",
       {crlf_rows(3000, "a"), crlf_rows(3000, "b", 0, 3000), crlf_rows(1000, "c", 0, 2500),
        crlf_rows(2, "d", 0, 9000) + crlf_rows(2, "e", 0, 9001) + crlf_rows(5, "f", 0, 9002)}},
      // Two inputs that hold the same minutes go as one, the second's rows
      // dropped as they come, whichever ranks first, with gaps in either,
      // a third beside them, and the second ending among them.
      {"CR LF inputs overlapping row for row",
       {crlf_rows_but_every(1000, 7, "a"), crlf_rows_but_every(1000, 5, "b")}},
      {"CR LF inputs overlapping row for row, ranked the other way",
       {crlf_rows_but_every(1000, 5, "b"), crlf_rows_but_every(1000, 7, "a")}},
      {"CR LF inputs overlapping, three at places",
       {crlf_rows(2000, "a"), crlf_rows(1500, "b", 0, 500), crlf_rows(300, "c", 0, 1000),
        crlf_rows(100, "d", 0, 1950)}},
      {"CR LF rows over several blocks",
       {skipped_records(std::size_t{1100} << 10) + crlf_rows(30000, "a"), crlf_rows(40000, "b", 7),
        crlf_rows(35000, "c")}},
  };
}

TEST(StreamingMerge, GivesWhatThePlainMergeGives) {
  for (const Case& c : cases()) {
    for (const std::size_t budget : kBudgets) {
      SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget));
      TempFolder folder;
      const auto inputs = folder.write_inputs(c.inputs);
      MergeOptions options;
      options.memory_budget = budget;
      expect_as_reference(inputs, folder, options);
      EXPECT_EQ(folder.names().size(), inputs.size() + 3);  // no temporary file left
    }
  }
}

// Read blocks of a few bytes (rows, characters and line ends cut anywhere),
// and a read memory that lets only two inputs or runs be merged at once (the
// merge goes in stages, and runs are merged in passes).
TEST(StreamingMerge, GivesTheSameWithTinyBlocksAndInStages) {
  struct Reading {
    std::size_t block;
    std::size_t memory;
  };
  const Reading readings[] = {{1, MergeOptions::kDefaultReadMemory}, {7, 1}, {64, 1}, {0, 1}};
  for (const Case& c : cases()) {
    std::size_t bytes = 0;
    for (const std::string& input : c.inputs) bytes += input.size();
    if (bytes > (std::size_t{64} << 10)) continue;
    for (const Reading& reading : readings) {
      for (const std::size_t budget : kBudgets) {
        SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(reading.block) +
                     ", read memory " + std::to_string(reading.memory) + ", budget " +
                     std::to_string(budget));
        TempFolder folder;
        const auto inputs = folder.write_inputs(c.inputs);
        MergeOptions options;
        options.memory_budget = budget;
        const Result plain = run(run_reference_merge, inputs, folder.at("plain.csv"), options);
        options.read_block = reading.block;
        options.read_memory = reading.memory;
        const Result stream = run(streaming, inputs, folder.at("stream.csv"), options);
        ASSERT_EQ(stream.error, std::nullopt);
        EXPECT_EQ(stream.output, plain.output);
        EXPECT_TRUE(same(stream.summary, plain.summary));
      }
    }
  }
}

TEST(StreamingMerge, ReportsTheFirstFailingInputInQueueOrder) {
  std::string late_fault = rows({1, 2, 3, 4, 5, 6, 7, 8}, "a");
  for (int i = 0; i < 20000; ++i) late_fault += row(9 + i % 1000, "padding");
  late_fault += "\xFF\n";
  const std::string early_fault = "\xFF\n" + rows({1, 2}, "b");
  struct FaultCase {
    const char* name;
    std::vector<std::string> inputs;
    std::size_t failing;  // the input the message names
  };
  const FaultCase fault_cases[] = {
      {"late fault in file 1, early one in file 2", {late_fault, early_fault}, 0},
      {"a good file, then two faulty ones", {rows({3, 1, 2}, "g"), late_fault, early_fault}, 1},
      {"only a later file faulty", {rows({1, 2}, "g"), rows({2, 1}, "h"), early_fault}, 2},
  };
  for (const FaultCase& c : fault_cases) {
    for (const std::size_t budget : kBudgets) {
      SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget));
      TempFolder folder;
      const auto inputs = folder.write_inputs(c.inputs);
      const std::string earlier = folder.write("out.csv", "earlier output\r\n");
      MergeOptions options;
      options.memory_budget = budget;
      const Result plain = run(run_reference_merge, inputs, earlier, options);
      const Result stream = run(streaming, inputs, earlier, options);
      ASSERT_TRUE(plain.error.has_value());
      ASSERT_TRUE(stream.error.has_value());
      EXPECT_EQ(stream.error->message, plain.error->message);
      EXPECT_TRUE(stream.error->message.starts_with(inputs[c.failing] + ": "))
          << stream.error->message;
      EXPECT_EQ(read_bytes(earlier), "earlier output\r\n");
      EXPECT_EQ(folder.names().size(), inputs.size() + 1);
    }
  }
}

// The temporary file for sorting fails (a file size limit stands in for a
// full disk): that is reported only when no input has a fault of its own,
// wherever in the queue it is.
TEST(StreamingMerge, TemporaryFileFailureGivesWayToAnInputFault) {
  std::vector<int> shuffled;
  for (int i = 0; i < 20000; ++i) shuffled.push_back(i * 7919 % 20000);
  const std::string late_fault = rows({1, 2, 3}, "f") + "\xFF\n";
  struct FaultCase {
    const char* name;
    std::vector<std::string> inputs;
    std::string message;  // after the path of the file it names
  };
  const FaultCase fault_cases[] = {
      {"a later input faulty at its end",
       {rows(shuffled, "s"), late_fault},
       "in1.csv: line 4, column 1: invalid UTF-8 byte 0xFF at offset 84 (no character starts with this byte)"},
      {"the input being sorted faulty at its end",
       {rows(shuffled, "s") + "\xFF\n"},
       "in0.csv: line 20001, column 1: invalid UTF-8 byte 0xFF at offset 628890 (no character starts with this byte)"},
      {"no input faulty",
       {rows(shuffled, "s"), rows({1, 2}, "g")},
       ": cannot write a temporary file for sorting: File too large"},
  };
  for (const FaultCase& c : fault_cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto inputs = folder.write_inputs(c.inputs);
    const ChildEnd end = run_in_child([&](const auto&) -> std::string {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit small{std::size_t{256} << 10, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return "no limit";
      MergeOptions options;
      options.memory_budget = 4096;
      MergeObserver quiet;
      const auto error = run_merge(inputs, folder.at("out.csv"), quiet, options);
      return error ? error->message : "merged";
    });
    EXPECT_EQ(end.said, folder.path() + (c.message.starts_with(":") ? "" : "/") + c.message);
    EXPECT_EQ(folder.names().size(), inputs.size());
  }
}

// In a child process: `limit` open files (soft, hard), then the merge of
// `inputs`; the merge's message and output, or a note on what went wrong.
auto merge_with_file_limit(const std::vector<std::string>& inputs, const std::string& output,
                           rlimit limit) -> std::string {
  const pid_t child = ::fork();
  if (child == -1) return "no fork";
  if (child == 0) {
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    MergeObserver quiet;
    ::_exit(run_merge(inputs, output, quiet) ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "child died";
  return WEXITSTATUS(status) == 0 ? read_bytes(output) : "merge failed";
}

TEST(StreamingMerge, MergesMoreInputsThanFilesMayBeOpen) {
  TempFolder folder;
  std::vector<std::string> contents;
  for (int i = 0; i < 3000; ++i)
    contents.push_back(rows({i % 700, 700 + i % 13, 800 + i}, "f" + std::to_string(i)));
  contents[1234] = rows({900, 5, 800}, "unsorted");
  const auto inputs = folder.write_inputs(contents);
  MergeObserver quiet;
  ASSERT_EQ(run_reference_merge(inputs, folder.at("plain.csv"), quiet, MergeOptions{}),
            std::nullopt);
  const std::string expected = read_bytes(folder.at("plain.csv"));
  struct LimitCase {
    const char* name;
    rlimit limit;
  };
  const LimitCase limits[] = {
      {"soft limit raised to the hard one", {256, 4096}},
      {"merged in stages", {200, 200}},
  };
  for (const LimitCase& c : limits) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge_with_file_limit(inputs, folder.at("out.csv"), c.limit), expected);
  }
}

// The memory a merge takes does not grow with the count of its inputs, nor
// with the count of its sorted runs however small the budget makes them: the
// peak of a child process that merges them, above this process's own.
TEST(StreamingMerge, MemoryDoesNotGrowWithTheCountOfInputsOrRuns) {
  std::vector<int> shuffled;
  for (int i = 0; i < 200000; ++i) shuffled.push_back(i * 7919 % 200000);
  struct MemoryCase {
    const char* name;
    std::vector<std::string> inputs;
    std::size_t budget;
    long most_kb;  // above this process's peak
  };
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back(crlf_rows(2000, "i" + std::to_string(i)));
  const MemoryCase memory_cases[] = {
      {"1,000 inputs of 70 KB", many, MergeOptions::kDefaultMemoryBudget, 64 << 10},
      {"200,000 runs of one row", {rows(shuffled, "s")}, 1, 16 << 10},
  };
  for (const MemoryCase& c : memory_cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto inputs = folder.write_inputs(c.inputs);
    const ChildEnd end = run_in_child([&](const auto&) -> std::string {
      MergeOptions options;
      options.memory_budget = c.budget;
      MergeObserver quiet;
      const auto error = run_merge(inputs, folder.at("out.csv"), quiet, options);
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      return error ? error->message : std::to_string(usage.ru_maxrss);
    });
    rusage own{};
    ::getrusage(RUSAGE_SELF, &own);
    const long above_kb = std::stol(end.said) - own.ru_maxrss;
    EXPECT_LT(above_kb, c.most_kb);
  }
}

// A merge killed midway, while inputs are read and runs are spilled, leaves
// no file behind: neither the output nor a temporary file.
TEST(StreamingMerge, AbandonedMergeLeavesNoFile) {
  TempFolder folder;
  std::vector<int> shuffled;
  for (int i = 0; i < 5000; ++i) shuffled.push_back(i * 7919 % 5000);
  const auto inputs =
      folder.write_inputs({rows(shuffled, "a"), rows(shuffled, "b"), rows(shuffled, "c")});
  class KillOnSecondFile final : public MergeObserver {
   public:
    void on_file(std::size_t index, std::size_t, std::string_view) override {
      if (index == 2) ::raise(SIGKILL);
    }
  };
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    KillOnSecondFile observer;
    MergeOptions options;
    options.memory_budget = 4096;
    run_merge(inputs, folder.at("out.csv"), observer, options);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in0.csv", "in1.csv", "in2.csv"}));
}

}  // namespace
}  // namespace talvorin
