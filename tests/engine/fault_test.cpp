// Faults in the inputs of a merge: each one fails the merge with a message
// that names the file and the cause, and loses nothing. An existing output
// keeps its bytes, an input chosen as the output is unchanged, and no
// temporary file is left behind.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/merge_engine.h"
#include "merge/candle_reader.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::read_bytes;
using testing::TempFolder;

const std::string kGood = "2024.01.05,09:05,1,2,3,4,5\r\n2024.01.05,09:06,1,2,3,4,5\r\n";

// Each case queues a good file, then a faulty one made by `make`, which
// returns the faulty path as queued and the message after "<that path>: ".
struct InputFault {
  const char* name;
  std::string (*make)(const TempFolder& folder);
  std::string cause;
};

const InputFault kInputFaults[] = {
    {"input gone between queueing and merging",
     [](const TempFolder& folder) {
       const std::string path = folder.write("gone.csv", kGood);
       std::filesystem::remove(path);
       return path;
     },
     "cannot open: No such file or directory"},
    {"folder queued as a file",
     [](const TempFolder& folder) {
       std::filesystem::create_directory(folder.at("folder.csv"));
       return folder.at("folder.csv");
     },
     "cannot read: Is a directory"},
    {"input in a folder that has gone",
     [](const TempFolder& folder) {
       std::filesystem::create_directory(folder.at("sub"));
       const std::string path = folder.write("sub/in.csv", kGood);
       std::filesystem::remove_all(folder.at("sub"));
       return path;
     },
     "cannot open: No such file or directory"},
    {"ill-formed UTF-8 in a later input",
     [](const TempFolder& folder) {
       return folder.write("latin1.csv", kGood + "Z\xFCrich,,,,,,\r\n");
     },
     "line 3, column 2: invalid UTF-8 byte 0xFC at offset 57 (no character starts with this byte)"
     "; it looks like Latin-1 or Windows-1252 text, where 0xFC is \"\u00FC\""},
    {"a field over the limit in a later input",
     [](const TempFolder& folder) {
       return folder.write("long.csv", kGood + "\"" + std::string(kMaxFieldChars + 1, 'x'));
     },
     "field at offset 56 is longer than the limit of 131072 characters"},
};

TEST(InputFaults, FailWithTheFileAndCauseAndLeaveTheOutputAsItWas) {
  for (const InputFault& fault : kInputFaults) {
    SCOPED_TRACE(fault.name);
    TempFolder folder;
    const std::string good = folder.write("good.csv", kGood);
    const std::string earlier = folder.write("out.csv", "earlier output\r\n");
    const std::string bad = fault.make(folder);
    const auto names_before = folder.names();

    MergeObserver quiet;
    const std::vector<std::string> inputs = {good, bad};
    // The output is an unrelated earlier file, then the good input itself.
    for (const std::string& output : {earlier, good}) {
      const auto error = run_merge(inputs, output, quiet);
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->message, bad + ": " + fault.cause);
    }
    EXPECT_EQ(read_bytes(earlier), "earlier output\r\n");
    EXPECT_EQ(read_bytes(good), kGood);
    EXPECT_EQ(folder.names(), names_before);
  }
}

// A 50 MB file that is one quoted field never closed: the read stops with the
// limit message as soon as the field passes the limit, so the memory it takes
// stays near one read block and one field, far below the file's size.
TEST(InputFaults, HugeUnterminatedQuotedFieldFailsWithBoundedMemory) {
  TempFolder folder;
  const std::string path = folder.at("open-quote.csv");
  {
    std::ofstream out(path, std::ios::binary);
    out << "2024.01.05,09:05,\"";
    const std::string line = std::string(1000, 'q') + ",\r\n";
    for (std::size_t written = 0; written < (std::size_t{50} << 20); written += line.size())
      out << line;
    ASSERT_TRUE(out.flush());
  }

  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // In a child, so that its peak memory is this read's alone.
    MergeObserver quiet;
    const std::vector<std::string> inputs = {path};
    const auto error = run_merge(inputs, folder.at("out.csv"), quiet);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const std::string report =
        std::to_string(usage.ru_maxrss) + "\n" + (error ? error->message : "no error");
    const bool sent = ::write(channel[1], report.data(), report.size()) == ssize_t(report.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::string report;
  char chunk[512];
  for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, std::size_t(got));
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  rusage parent{};
  ::getrusage(RUSAGE_SELF, &parent);
  const long child_peak_kb = std::stol(report.substr(0, report.find('\n')));
  EXPECT_EQ(report.substr(report.find('\n') + 1),
            path + ": field at offset 17 is longer than the limit of 131072 characters");
  // The child starts as a copy of this process; it may add a few MB, not 50.
  EXPECT_LT(child_peak_kb - parent.ru_maxrss, 16 * 1024) << "peak " << child_peak_kb << " kB";
  EXPECT_EQ(folder.names(), std::vector<std::string>{"open-quote.csv"});
}

}  // namespace
}  // namespace talvorin
