// Inputs out of time order cut into sorted runs on helper threads: whatever
// the count of threads, the same output bytes, counts and audit as with the
// reading thread alone and as the reference merge, for budgets that keep the
// runs in memory and budgets that spill them, a few rows at a time, to the
// temporary file; a failure of that file met by a helper reported as with
// one thread; and the count of helpers that pay, from the cores this process
// may run on and the budget.
#include <sched.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/helper_crew.h"
#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/sorted_runs.h"
#include "engine/support/engine_run.h"
#include "engine/support/recording_audit.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::same;
using testing::RecordingAudit;
using testing::Result;
using testing::run;
using testing::run_in_child;
using testing::streaming;
using testing::TempFolder;

// `count` rows in a scrambled order, `per_minute` of them at each minute, each
// row tagged with `tag` and its line, so that rows of one minute differ and
// their order in the output shows the order they were kept in.
auto scrambled(int count, int per_minute, const std::string& tag, int step = 7919) -> std::string {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int minute = i * step % count / per_minute;
    char line[96];
    std::snprintf(line, sizeof line, "2024.01.%02d,%02d:%02d,%s%d,1,2,3,4\r\n", 1 + minute / 1440,
                  minute / 60 % 24, minute % 60, tag.c_str(), i);
    text += line;
  }
  return text;
}

auto in_order(int count, const std::string& tag) -> std::string {
  return scrambled(count, 1, tag, 1);
}

struct Case {
  const char* name;
  std::vector<std::string> inputs;
};

auto cases() -> std::vector<Case> {
  return {
      {"one input out of order", {scrambled(6000, 1, "a")}},
      {"rows of one minute spread over the input", {scrambled(6000, 5, "a")}},
      {"inputs that share minutes, each out of order",
       {scrambled(3000, 3, "a"), scrambled(4000, 2, "b", 104729), scrambled(1000, 1, "c")}},
      {"inputs out of order between inputs in order",
       {in_order(1500, "a"), scrambled(4000, 2, "b"), in_order(2000, "c"),
        scrambled(1500, 1, "d", 31)}},
      {"a row larger than the budget among small ones",
       {scrambled(2000, 1, "a") + "2024.01.01,00:30," + std::string(100000, 'x') + ",1,2,3,4\n" +
        scrambled(2000, 2, "b")}},
  };
}

// Budgets: the default (runs in memory), and ones that make runs of
// thousands, hundreds, tens of rows and one row, spilled.
const std::size_t kBudgets[] = {MergeOptions::kDefaultMemoryBudget, std::size_t{1} << 20, 64 << 10,
                                4096, 1};
// The read memory: the default, and one that merges two runs at a time.
const std::size_t kReadMemories[] = {MergeOptions::kDefaultReadMemory, 1};
const std::size_t kThreads[] = {2, 7};

TEST(SortedRunsOnHelpers, GiveWhatTheReadingThreadAloneAndThePlainMergeGive) {
  for (const Case& c : cases()) {
    for (const std::size_t budget : kBudgets) {
      for (const std::size_t read_memory : kReadMemories) {
        TempFolder folder;
        const auto inputs = folder.write_inputs(c.inputs);
        MergeOptions options;
        options.memory_budget = budget;
        options.read_memory = read_memory;
        RecordingAudit plain_audit(inputs.size());
        const Result plain =
            run(run_reference_merge, inputs, folder.at("plain.csv"), options, &plain_audit);
        ASSERT_EQ(plain.error, std::nullopt);
        options.sort_threads = 1;
        RecordingAudit alone_audit(inputs.size());
        const Result alone = run(streaming, inputs, folder.at("alone.csv"), options, &alone_audit);
        ASSERT_EQ(alone.error, std::nullopt);
        EXPECT_EQ(alone.output, plain.output);
        for (const std::size_t threads : kThreads) {
          SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget) +
                       ", read memory " + std::to_string(read_memory) + ", " +
                       std::to_string(threads) + " threads");
          options.sort_threads = threads;
          RecordingAudit audit(inputs.size());
          const Result helped = run(streaming, inputs, folder.at("helped.csv"), options, &audit);
          ASSERT_EQ(helped.error, std::nullopt);
          EXPECT_EQ(helped.output, alone.output);
          EXPECT_TRUE(same(helped.summary, alone.summary));
          EXPECT_TRUE(same(helped.summary, plain.summary));
          EXPECT_EQ(audit.rows, plain_audit.rows);
          EXPECT_EQ(audit.per_input, plain_audit.per_input);
          const Result quiet = run(streaming, inputs, folder.at("quiet.csv"), options);
          ASSERT_EQ(quiet.error, std::nullopt);
          EXPECT_EQ(quiet.output, alone.output);
        }
        // The output files and the inputs: no temporary file left.
        EXPECT_EQ(folder.names().size(), inputs.size() + 4);
      }
    }
  }
}

// The temporary file fails while a helper writes a run to it (a file size
// limit stands in for a full disk): that is reported only when no input has
// a fault of its own, as with the reading thread alone.
TEST(SortedRunsOnHelpers, TemporaryFileFailureGivesWayToAnInputFault) {
  const std::string unsorted = scrambled(20000, 1, "s");
  // The fault's line (its column is 1) and offset.
  const auto utf8_fault = [](std::size_t line, std::size_t offset) {
    return "line " + std::to_string(line) + ", column 1: invalid UTF-8 byte 0xFF at offset " +
           std::to_string(offset) + " (no character starts with this byte)";
  };
  struct FaultCase {
    const char* name;
    std::vector<std::string> inputs;
    std::string message;  // after the folder's path
  };
  const FaultCase fault_cases[] = {
      {"a later input faulty at its end",
       {unsorted, in_order(3, "f") + "\xFF\n"},
       "/in1.csv: " + utf8_fault(4, in_order(3, "f").size())},
      {"the input being sorted faulty at its end",
       {unsorted + "\xFF\n"},
       "/in0.csv: " + utf8_fault(20001, unsorted.size())},
      {"no input faulty",
       {unsorted, in_order(2, "g")},
       ": cannot write a temporary file for sorting: File too large"},
  };
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  for (const FaultCase& c : fault_cases) {
    for (const std::size_t threads : kThreads) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      TempFolder folder;
      const auto inputs = folder.write_inputs(c.inputs);
      MergeOptions options;
      options.memory_budget = 64 << 10;
      options.sort_threads = threads;
      const rlimit small{std::size_t{256} << 10, before.rlim_max};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      MergeObserver quiet;
      const auto error = run_merge(inputs, folder.at("out.csv"), quiet, options);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
      EXPECT_EQ(error ? error->message : "merged", folder.path() + c.message);
      EXPECT_EQ(folder.names().size(), inputs.size());
    }
  }
  std::signal(SIGXFSZ, old_handler);
}

TEST(SortedRunsOnHelpers, CountAsGivenOrAsPays) {
  struct CountCase {
    const char* name;
    std::size_t threads;
    std::size_t budget;
    std::size_t expected;  // SIZE_MAX: as the cores allow, up to 3
  };
  const CountCase count_cases[] = {
      {"the reading thread alone", 1, MergeOptions::kDefaultMemoryBudget, 0},
      {"threads given, whatever the budget", 7, 1, 6},
      {"two threads given", 2, MergeOptions::kDefaultMemoryBudget, 1},
      {"a budget too small for two chunks", 0, std::size_t{15} << 20, 0},
      {"the default budget", 0, MergeOptions::kDefaultMemoryBudget, SIZE_MAX},
  };
  const std::size_t cores = usable_cores();
  for (const CountCase& c : count_cases) {
    SCOPED_TRACE(c.name);
    const std::size_t expected =
        c.expected == SIZE_MAX ? std::min<std::size_t>(cores - 1, 3) : c.expected;
    EXPECT_EQ(SortedRuns::helpers_for(c.threads, c.budget), expected);
  }
}

// On one core (as `taskset -c 0` would leave it) no helper pays.
TEST(SortedRunsOnHelpers, NoneOnOneCore) {
  const auto end = run_in_child([](const auto&) -> std::string {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return "no affinity";
    return std::to_string(usable_cores()) + " core, " +
           std::to_string(SortedRuns::helpers_for(0, MergeOptions::kDefaultMemoryBudget)) +
           " helpers";
  });
  EXPECT_EQ(end.said, "1 core, 0 helpers");
}

}  // namespace
}  // namespace talvorin
