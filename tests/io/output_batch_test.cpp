// Output files put in place together: none of them before the batch commits,
// and all of them as they were when it does not.
#include "io/output_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::exists;
using testing::read_bytes;
using testing::TempFolder;

// One file of a batch: its name, what stands there before (nothing when
// empty) and what the batch writes.
struct File {
  std::string name;
  std::string before;
  std::string bytes;
};

auto write_and_commit(const std::string& path, const std::string& bytes)
    -> std::optional<MergeError> {
  OutputFile out;
  if (auto error = out.open(path)) return error;
  if (auto error = out.write(bytes)) return error;
  return out.commit();
}

auto temporary_files_in(const TempFolder& folder) -> std::size_t {
  std::size_t count = 0;
  for (const std::string& name : folder.names()) count += name.ends_with(".tmp") ? 1 : 0;
  return count;
}

void expect_before(const TempFolder& folder, const std::vector<File>& files) {
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    if (file.before.empty()) {
      EXPECT_FALSE(exists(folder.at(file.name)));
    } else {
      EXPECT_EQ(read_bytes(folder.at(file.name)), file.before);
    }
  }
}

struct Case {
  std::string name;
  std::vector<File> files;
};

const std::vector<Case> kCases = {
    {"one new file", {{"out.csv", "", "new\n"}}},
    {"one replaced file", {{"out.csv", "old\n", "new\n"}}},
    {"four files, two replaced",
     {{"out.csv", "old out\n", "new out\n"},
      {"r.json", "", "{}\n"},
      {"c.csv", "old conflicts\n", "new conflicts\n"},
      {"p.svg", "", "<svg/>\n"}}},
    {"a file in a folder of its own", {{"sub/out.csv", "old\n", "new\n"}, {"r.json", "", "{}\n"}}},
};

void set_up(const TempFolder& folder, const std::vector<File>& files) {
  ASSERT_EQ(::mkdir(folder.at("sub").c_str(), 0755), 0);
  for (const File& file : files) {
    if (!file.before.empty()) folder.write(file.name, file.before);
  }
}

TEST(OutputBatch, FilesArePutInPlaceOnlyWhenTheBatchCommits) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    set_up(folder, c.files);
    OutputBatch batch;
    for (const File& file : c.files) {
      ASSERT_EQ(write_and_commit(folder.at(file.name), file.bytes), std::nullopt);
    }
    expect_before(folder, c.files);
    EXPECT_EQ(batch.commit(), std::nullopt);
    for (const File& file : c.files) EXPECT_EQ(read_bytes(folder.at(file.name)), file.bytes);
    EXPECT_EQ(temporary_files_in(folder), 0U);
    EXPECT_EQ(OutputBatch::current(), nullptr);
  }
}

TEST(OutputBatch, ABatchNotCommittedLeavesEveryFileAsItWas) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    set_up(folder, c.files);
    {
      OutputBatch batch;
      for (const File& file : c.files) {
        ASSERT_EQ(write_and_commit(folder.at(file.name), file.bytes), std::nullopt);
      }
      EXPECT_EQ(OutputBatch::current(), &batch);
    }
    expect_before(folder, c.files);
    EXPECT_EQ(temporary_files_in(folder), 0U);
    EXPECT_EQ(OutputBatch::current(), nullptr);
  }
}

// A pipe, named by its descriptor, gets the bytes only when the batch
// commits, and none from a batch that does not.
TEST(OutputBatch, APipeGetsItsBytesWhenTheBatchCommits) {
  struct PipeCase {
    std::string name;
    bool commit;
    std::string received;
  };
  const PipeCase cases[] = {{"committed", true, "piped\n"}, {"abandoned", false, ""}};
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    {
      OutputBatch batch;
      ASSERT_EQ(write_and_commit("/dev/fd/" + std::to_string(ends[1]), "piped\n"), std::nullopt);
      char byte = 0;
      EXPECT_EQ(::read(ends[0], &byte, 1), -1);  // nothing yet
      if (c.commit) {
        EXPECT_EQ(batch.commit(), std::nullopt);
      }
    }
    ::close(ends[1]);
    std::string received;
    char chunk[64];
    for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<std::size_t>(got));
    ::close(ends[0]);
    EXPECT_EQ(received, c.received);
  }
}

// Replaces how unnamed temporary files are made while it lives.
class ScopedFullTemporaryFiles {
 public:
  ScopedFullTemporaryFiles() : old_(output_file_calls()) {
    output_file_calls().open_unnamed = [](const char*, int, mode_t) {
      return ::open("/dev/full", O_RDWR | O_CLOEXEC);
    };
  }
  ScopedFullTemporaryFiles(const ScopedFullTemporaryFiles&) = delete;
  auto operator=(const ScopedFullTemporaryFiles&) -> ScopedFullTemporaryFiles& = delete;
  ~ScopedFullTemporaryFiles() { output_file_calls() = old_; }

 private:
  OutputFileCalls old_;
};

// What goes to a pipe is held in a temporary file in TMPDIR first: when that
// fills up, the message names the folder, not the pipe alone.
TEST(OutputFile, AFullTemporaryFolderIsNamed) {
  struct FullCase {
    std::string name;
    std::size_t size;  // one piece this large, then the commit
  };
  const FullCase cases[] = {{"a small piece, on commit", 10},
                            {"a piece larger than the buffer", std::size_t{1} << 20}};
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string path = "/dev/fd/" + std::to_string(ends[1]);
    {
      const ScopedFullTemporaryFiles full;
      OutputFile out;
      ASSERT_EQ(out.open(path), std::nullopt);
      std::optional<MergeError> error = out.write(std::string(c.size, 'x'));
      if (!error) error = out.commit();
      ASSERT_TRUE(error.has_value());
      std::string expected = path;
      expected += ": cannot write a temporary file in ";
      expected += folder;
      expected += ": No space left on device";
      EXPECT_EQ(error->message, expected);
    }
    ::close(ends[0]);
    ::close(ends[1]);
  }
}

}  // namespace
}  // namespace talvorin
