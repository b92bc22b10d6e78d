// The merge job without a window: order, duplicates, counts, observer events,
// and what a failure leaves at the output path.
#include "engine/merge_engine.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::exists;
using testing::read_bytes;
using testing::TempFolder;

// Records every event as one line of text.
class RecordingObserver final : public MergeObserver {
 public:
  void on_start() override { events.push_back("start"); }
  void on_file(std::size_t index, std::size_t count, std::string_view path) override {
    // index counts from zero, so the first of two files is recorded as "file 0/2 " and its path.
    events.push_back("file " + std::to_string(index) + "/" + std::to_string(count) + " " +
                     std::string(path));
  }
  void on_loaded(std::uint64_t loaded) override {
    events.push_back("loaded " + std::to_string(loaded));
  }
  void on_phase(MergePhase phase) override {
    // The phase's numeric value picks the name, so this list has to stay in the order of
    // MergePhase's values and cover them; a value above 2 would read past the array.
    const char* names[] = {"sorting", "deduplicating", "writing"};
    events.push_back(std::string("phase ") + names[static_cast<int>(phase)]);
  }
  void on_counts(std::uint64_t dupes, std::uint64_t merged) override {
    events.push_back("counts " + std::to_string(dupes) + " " + std::to_string(merged));
  }
  void on_done(const MergeSummary& s) override {
    events.push_back("done " + std::to_string(s.loaded) + " " + std::to_string(s.dupes) + " " +
                     std::to_string(s.merged));
  }
  void on_failed(const MergeError& error) override { events.push_back("failed " + error.message); }

  // In order of arrival and without a lock, so merges running at the same time each need a
  // recorder of their own.
  std::vector<std::string> events;
};

// One merge and its result. The summary is given as loaded, dupes, merged, and in each case below
// the first is the sum of the others: {3, 1, 2} is three rows read, one dropped, two written.
struct MergeCase {
  const char* name;
  std::vector<std::string> inputs;  // file contents, in queue order
  std::string expected;  // the output's bytes
  MergeSummary summary;
};

TEST(RunMerge, SortsKeepsTheFirstOfEachTimeAndCounts) {
  // Kept rows retain their own spelling of the date ("2024.1.5" stays so), while line ends become
  // CR LF and quotes stay only where a field needs them. In "later rows of a time dropped", five
  // rows share two times: the quoted row of file 1 wins 00:00 and b wins 00:01, which drops the
  // three rows of file 2.
  const MergeCase cases[] = {
      {"stable order within a file",
       {"2024.01.05,09:05,first,,,,\n2024.01.04,10:00,a,,,,\n2024.01.05,09:05,second,,,,\n"},
       "2024.01.04,10:00,a,,,,\r\n2024.01.05,09:05,first,,,,\r\n",
       {3, 1, 2}},
      {"earlier queued file wins",
       {"2024.01.05,09:05,from file 1,,,,\r\n",
        "2024.01.05,09:05,from file 2,,,,\r\n2024.01.01,00:00,x,,,,\r\n"},
       "2024.01.01,00:00,x,,,,\r\n2024.01.05,09:05,from file 1,,,,\r\n",
       {3, 1, 2}},
      {"equal times written differently",
       {"2024.1.5,09:05,short date,,,,\n", "2024.01.05,9:05,short hour,,,,\n"},
       "2024.1.5,09:05,short date,,,,\r\n",
       {2, 1, 1}},
      {"same content queued twice",
       {"2024.01.02,00:00,b,,,,\n2024.01.01,00:00,a,,,,\n",
        "2024.01.02,00:00,b,,,,\n2024.01.01,00:00,a,,,,\n"},
       "2024.01.01,00:00,a,,,,\r\n2024.01.02,00:00,b,,,,\r\n",
       {4, 2, 2}},
      {"interleaved ranges",
       {"2024.01.01,00:00,1,,,,\n2024.01.01,00:02,3,,,,\n2024.01.01,00:04,5,,,,\n",
        "2024.01.01,00:01,2,,,,\n2024.01.01,00:03,4,,,,\n"},
       "2024.01.01,00:00,1,,,,\r\n2024.01.01,00:01,2,,,,\r\n2024.01.01,00:02,3,,,,\r\n"
       "2024.01.01,00:03,4,,,,\r\n2024.01.01,00:04,5,,,,\r\n",
       {5, 0, 5}},
      {"chronological, not textual",
       {"2024.10.01,00:00,oct,,,,\n2024.9.30,23:59,sep,,,,\n2023.12.31,1:00,dec,,,,\n"},
       "2023.12.31,1:00,dec,,,,\r\n2024.9.30,23:59,sep,,,,\r\n2024.10.01,00:00,oct,,,,\r\n",
       {3, 0, 3}},
      {"fields carried over, quoted where needed",
       {"2024.01.01,00:00,\"a,b\",\"say \"\"hi\"\"\",,\t x ,y\n"},
       "2024.01.01,00:00,\"a,b\",\"say \"\"hi\"\"\",,\t x ,y\r\n",
       {1, 0, 1}},
      {"later rows of a time dropped whatever their form",
       {"2024.01.01,00:01,b,,,,\n\"2024.01.01\",00:00,\"q\",,,,\n",
        "2024.01.01,00:00,plain,,,,\n2024.1.1,0:01,again,,,,\n2024.01.01,00:00,again,,,,\n"},
       "2024.01.01,00:00,q,,,,\r\n2024.01.01,00:01,b,,,,\r\n",
       {5, 3, 2}},
      {"no acceptable row",
       {"Date,Time,Open,High,Low,Close,Volume\n2024.01.01,00:00,too,short\n", ""},
       "",
       {0, 0, 0}},
  };
  for (const MergeCase& c : cases) {
    TempFolder folder;
    const std::vector<std::string> inputs = folder.write_inputs(c.inputs);
    const std::string output = folder.at("out.csv");
    RecordingObserver observer;
    // A failed merge ends the whole test here, since neither the output nor the last event would
    // mean anything; the case's name tells which one it was.
    ASSERT_EQ(run_merge(inputs, output, observer), std::nullopt) << c.name;
    EXPECT_EQ(read_bytes(output), c.expected) << c.name;
    const MergeSummary& s = c.summary;
    // Only the closing event is compared, as the counts are what differ from case to case; the
    // full sequence has a test of its own below.
    EXPECT_EQ(observer.events.back(), "done " + std::to_string(s.loaded) + " " +
                                          std::to_string(s.dupes) + " " + std::to_string(s.merged))
        << c.name;
  }
}

TEST(RunMerge, TellsTheObserverEachStepInOrder) {
  TempFolder folder;
  const auto inputs = folder.write_inputs(
      {"2024.01.01,00:00,a,,,,\n", "2024.01.01,00:00,b,,,,\n2024.01.02,00:00,c,,,,\n"});
  RecordingObserver observer;
  ASSERT_EQ(run_merge(inputs, folder.at("out.csv"), observer), std::nullopt);
  // The whole list is compared, so an extra, missing or moved event fails. Both files are
  // announced before the single "loaded 3"; row b has the time of row a and is dropped, which
  // gives "counts 1 2" before writing begins.
  EXPECT_EQ(observer.events, (std::vector<std::string>{
                                 "start",
                                 "file 0/2 " + inputs[0],
                                 "file 1/2 " + inputs[1],
                                 "loaded 3",
                                 "phase sorting",
                                 "phase deduplicating",
                                 "counts 1 2",
                                 "phase writing",
                                 "done 3 1 2",
                             }));
}

TEST(RunMerge, MissingInputFailsBeforeTheOutputIsTouched) {
  TempFolder folder;
  const auto inputs = folder.write_inputs({"2024.01.01,00:00,a,,,,\n"});
  // The missing file stands in the middle: the events can then show that the file before it was
  // announced and the one after it was not.
  const std::vector<std::string> queue = {inputs[0], folder.at("gone.csv"), inputs[0]};
  const std::string existing = folder.write("existing.csv", "earlier output\r\n");

  // Once with a path where nothing exists yet and once with a file that already has content,
  // because a failure must neither create the one nor alter the other.
  for (const std::string& output : {folder.at("new.csv"), existing}) {
    RecordingObserver observer;
    const auto error = run_merge(queue, output, observer);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, folder.at("gone.csv") + ": cannot open: No such file or directory");
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"start", "file 0/3 " + queue[0], "file 1/3 " + queue[1],
                                        "failed " + error->message}));
  }
  EXPECT_FALSE(exists(folder.at("new.csv")));
  EXPECT_EQ(read_bytes(existing), "earlier output\r\n");
  // The full listing also rules out a temporary file left behind by either failed merge.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"existing.csv", "in0.csv"}));
}

TEST(RunMerge, UnwritableOutputFailsAfterTheCounts) {
  TempFolder folder;
  const auto inputs = folder.write_inputs({"2024.01.01,00:00,a,,,,\n2024.01.01,00:00,b,,,,\n"});
  struct Case {
    std::string output;
    std::string message;
  };
  // Three ways to fail: a parent folder that does not exist, a path that is itself a folder, and a
  // device that can be opened but refuses each write for lack of space.
  const Case cases[] = {
      {folder.at("missing/out.csv"),
       folder.at("missing/out.csv") + ": cannot create file: No such file or directory"},
      {folder.path(), folder.path() + ": cannot create file: Is a directory"},
      {"/dev/full", "/dev/full: cannot write: No space left on device"},
  };
  for (const Case& c : cases) {
    RecordingObserver observer;
    const auto error = run_merge(inputs, c.output, observer);
    ASSERT_TRUE(error.has_value()) << c.output;
    EXPECT_EQ(error->message, c.message);
    // The counts come just before the failure, so the inputs had been read and deduplicated by the
    // time the output's trouble was reported.
    const std::vector<std::string> tail(observer.events.end() - 3, observer.events.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"counts 1 1", "phase writing", "failed " + c.message}));
  }
  struct stat info;
  ASSERT_EQ(::stat("/dev/full", &info), 0);
  // The device node must still be a device: putting a finished file in its place by renaming would
  // have turned it into a regular file.
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"in0.csv"});
}

TEST(RunMerge, QueuedFileChosenAsOutputIsReadFirstThenReplaced) {
  TempFolder folder;
  const auto inputs = folder.write_inputs({"2024.01.02,00:00,b,,,,\n", "2024.01.01,00:00,a,,,,\n"});
  // A mode that a newly created file would not usually get (0644 or 0600 are common), so the check
  // below notices if the replacement does not take over the old file's permissions.
  ASSERT_EQ(::chmod(inputs[0].c_str(), 0640), 0);
  RecordingObserver observer;
  ASSERT_EQ(run_merge(inputs, inputs[0], observer), std::nullopt);
  // Row b exists only in the file being overwritten; emptying the output before reading the inputs
  // would lose it.
  EXPECT_EQ(read_bytes(inputs[0]), "2024.01.01,00:00,a,,,,\r\n2024.01.02,00:00,b,,,,\r\n");
  EXPECT_EQ(testing::permission_bits(inputs[0]), 0640u);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in0.csv", "in1.csv"}));
}

TEST(RunMerge, FailedMergeLeavesAnInputChosenAsOutputUnchanged) {
  TempFolder folder;
  const std::string original = "2024.01.02,00:00,b,,,,\n";
  const auto inputs = folder.write_inputs({original});
  const std::vector<std::string> queue = {inputs[0], folder.at("gone.csv")};
  RecordingObserver observer;
  ASSERT_NE(run_merge(queue, inputs[0], observer), std::nullopt);
  // The original ends in LF, while merged rows end in CR LF, so even a rewrite holding the same
  // single row would be noticed here.
  EXPECT_EQ(read_bytes(inputs[0]), original);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"in0.csv"});
}

// Runs the merge of `inputs` in a child process that has 48 MiB more address
// space than it uses when it starts (the merge's helper threads reserve 8 MiB
// of stack each); returns the merge's message, empty on success.
auto merge_with_little_memory(const std::vector<std::string>& inputs, const std::string& output)
    -> std::string {
  int channel[2];
  // Trouble in the setup is returned as text too: it equals neither message the caller expects, so
  // the comparison fails and shows the reason.
  if (::pipe(channel) != 0) return "no pipe";
  // The address space limit and the malloc setting apply to a whole process, so they are set in a
  // child and end with it.
  const pid_t child = ::fork();
  if (child == -1) return "no fork";
  if (child == 0) {
    // One malloc arena: each thread's own would reserve 64 MiB of address
    // space at its first allocation, which says nothing of the merge's needs.
    ::mallopt(M_ARENA_MAX, 1);
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    // The first number in statm is the process's total size in pages. Leaving by _exit skips exit
    // handlers and does not flush the output buffers copied from the parent, which would otherwise
    // print their text twice.
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) ::_exit(2);
    // With 10000 pages of 4096 bytes the soft limit is 40960000 + 50331648 = 91291648 bytes. It is
    // relative to the present size because the child inherits all that the parent had mapped.
    const rlimit limit{static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (48 << 20),
                       RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    MergeObserver quiet;
    // The calling thread alone: helpers sorting runs beside it would each
    // reserve a stack, and whether they start depends on the machine.
    MergeOptions options;
    options.sort_threads = 1;
    const auto error = run_merge(inputs, output, quiet, options);
    const std::string message = error ? error->message : "";
    // On success the message is empty and write returns 0, which is not an error; the parent then
    // reads nothing and returns an empty string.
    if (::write(channel[1], message.data(), message.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string message;
  char chunk[512];
  // Reads until end of file, which comes only because the parent has closed its own copy of the
  // write end. Reading before waitpid also keeps the child from blocking on a full pipe.
  for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
    message.append(chunk, std::size_t(got));
  ::close(channel[0]);
  int status = 0;
  // A child ended by a signal, or one that left with status 2, counts as failed whatever it had
  // written.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed";
  return message;
}

// 64 MiB of rows, every one with a timestamp of its own, so every row is kept:
// in time order they stream through a few blocks; out of order they must be
// held (up to the memory budget) and memory runs out.
TEST(RunMerge, MemoryRunningOutIsAFailureNamingTheFile) {
  TempFolder folder;
  // Row i is i minutes after the start, in months of 28 days so that each date is valid: i = 40320
  // is day 28 and gives "1000.2.1,0:0,". Larger i is always later, so no two rows share a time.
  const auto line = [](int i) {
    const int day = i / 1440;
    return std::to_string(1000 + day / (12 * 28)) + "." + std::to_string(1 + day / 28 % 12) + "." +
           std::to_string(1 + day % 28) + "," + std::to_string(i / 60 % 24) + ":" +
           std::to_string(i % 60) + "," + std::string(40, 'x') + ",1,2,3,4\n";
  };
  std::string content;
  int rows = 0;
  while (content.size() < (std::size_t{64} << 20)) content += line(rows++);
  const std::size_t size = content.size();
  const std::string in_order = folder.write("sorted.csv", content);
  content.clear();
  // Up at its first rows, then down: in neither order, so it goes to runs
  // (a file newest first throughout would be read from its end).
  content += line(0);
  // The body sees rows - 1 down to 1, since row 0 is already written: with three rows the order is
  // 0, 2, 1.
  for (int i = rows; i-- > 1;) content += line(i);
  const std::string reversed = folder.write("big.csv", content);
  content.clear();
  // clear keeps the capacity; this asks for the buffer itself to be released, so that the forked
  // child does not start with it.
  content.shrink_to_fit();

  EXPECT_EQ(merge_with_little_memory({reversed}, folder.at("out.csv")),
            reversed + ": out of memory while reading");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"big.csv", "sorted.csv"}));
  // The input is larger than the 48 MiB allowed, so success means that it was not held in memory
  // whole.
  EXPECT_EQ(merge_with_little_memory({in_order}, folder.at("out.csv")), "");
  // Each line end is written as CR LF.
  EXPECT_EQ(read_bytes(folder.at("out.csv")).size(), size + std::size_t(rows));
}

// Two merges of different inputs to one path, at the same time, many times
// over: the path always ends up holding one whole output, never a mixture.
TEST(RunMerge, ConcurrentMergesToOnePathGiveOneCompleteOutput) {
  TempFolder folder;
  std::string first;
  std::string second;
  for (int i = 0; i < 20000; ++i) {
    // Each 1440 rows move the year on, not the day: i = 1440 starts 2011, and the last row falls
    // in 2023. Rows are thus ascending, distinct and already in CR LF, so merging one input alone
    // gives back its exact bytes.
    const std::string date = "20" + std::to_string(10 + i / 1440) + ".01.01,";
    first +=
        date + std::to_string(i / 60 % 24) + ":" + std::to_string(i % 60) + ",first,1,2,3,4\r\n";
    second +=
        date + std::to_string(i / 60 % 24) + ":" + std::to_string(i % 60) + ",second,5,6,7,8\r\n";
  }
  const auto inputs = folder.write_inputs({first, second});
  const std::string output = folder.at("out.csv");
  for (int round = 0; round < 5; ++round) {
    RecordingObserver observer_a;
    RecordingObserver observer_b;
    // Each thread writes only its own error and observer, and they are read after both joins, so
    // no lock is needed.
    std::optional<MergeError> error_a;
    std::optional<MergeError> error_b;
    std::thread a([&] { error_a = run_merge(std::span(inputs).first(1), output, observer_a); });
    std::thread b([&] { error_b = run_merge(std::span(inputs).last(1), output, observer_b); });
    a.join();
    b.join();
    ASSERT_EQ(error_a, std::nullopt);
    ASSERT_EQ(error_b, std::nullopt);
    const std::string result = read_bytes(output);
    // Compared as a plain condition, so a failure prints the size instead of hundreds of kilobytes
    // of rows.
    EXPECT_TRUE(result == first || result == second)
        << "round " << round << ": " << result.size() << " bytes";
    // The output remains from one round to the next, so later rounds replace an existing file
    // where the first creates it.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in0.csv", "in1.csv", "out.csv"}));
  }
}

}  // namespace
}  // namespace talvorin
