// The output file: complete or not there at all, and never a device replaced.
#include "merge/output_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "merge/support/temp_folder.h"

namespace talvorin {
namespace {

using testing::exists;
using testing::permission_bits;
using testing::read_bytes;
using testing::TempFolder;

// Writes `pieces` to `path` and commits; returns the first failure.
auto write_file(const std::string& path, const std::vector<std::string>& pieces)
    -> std::optional<MergeError> {
  // Every early return destroys `out` without a commit, so a failed call ends the same way as an
  // abandoned write. An empty result means that open, each write and the commit all succeeded.
  OutputFile out;
  if (auto error = out.open(path)) return error;
  for (const std::string& piece : pieces) {
    if (auto error = out.write(piece)) return error;
  }
  return out.commit();
}

// Sets the umask for the lifetime of the object.
class ScopedUmask {
 public:
  // umask() sets the new mask and returns the previous one, which the destructor puts back. The
  // mask belongs to the whole process, not to this object or thread.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(OutputFile, WritesPiecesOfEverySize) {
  TempFolder folder;
  const std::string path = folder.at("out.csv");
  const std::string small(1000, 'a');
  const std::string large(3 << 20, 'b');  // more than the buffer holds
  // Small, large, small and empty pieces in one file show that the order holds when a piece bigger
  // than the buffer follows buffered bytes.
  ASSERT_EQ(write_file(path, {small, large, small, "", "end"}), std::nullopt);
  EXPECT_EQ(read_bytes(path), small + large + small + "end");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, NewFileTakesItsPermissionsFromTheUmask) {
  TempFolder folder;
  // For mask 027 the expected mode is 0666 & ~027 = 0640; for 077 it is 0600.
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    const std::string path = folder.at("new-" + std::to_string(mask));
    ScopedUmask umask(mask);
    ASSERT_EQ(write_file(path, {"x"}), std::nullopt);
    EXPECT_EQ(permission_bits(path), 0666u & ~mask) << std::oct << mask;
  }
}

TEST(OutputFile, ReplacedFileKeepsItsPermissions) {
  TempFolder folder;
  // 0755 has execute bits that a new file would not get from 0666, and 0444 has no write bit at
  // all, so an old file that its owner may not write to must still be replaceable.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0444}}) {
    const std::string path = folder.write("old-" + std::to_string(mode), "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(write_file(path, {"new"}), std::nullopt);
    EXPECT_EQ(read_bytes(path), "new");
    EXPECT_EQ(permission_bits(path), mode) << std::oct << mode;
  }
}

TEST(OutputFile, AbandonedWriteLeavesNothingBehind) {
  TempFolder folder;
  const std::string existing = folder.write("old.csv", "old contents");
  // `out` goes out of scope uncommitted at the end of each pass, once over an existing file and
  // once for a new name.
  for (const std::string& path : {existing, folder.at("new.csv")}) {
    OutputFile out;
    ASSERT_EQ(out.open(path), std::nullopt);
    ASSERT_EQ(out.write(std::string(3 << 20, 'x')), std::nullopt);
  }
  EXPECT_EQ(read_bytes(existing), "old contents");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"old.csv"});
}

TEST(OutputFile, FailedWriteLeavesTheEarlierFileAndNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.write("out.csv", "old contents");
  // A file size limit makes writes fail with EFBIG, as a full disk would with ENOSPC.
  rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, the write that passes the limit
  // returns EFBIG instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit drops, to 1 MiB against a 3 MiB write. The hard limit stays, because an
  // unprivileged process could not raise it again afterwards.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto error = write_file(path, {std::string(3 << 20, 'x')});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  // Checked only after the limit and handler are restored: a failing ASSERT returns from the test
  // at once and would leave them in force for later tests.
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, path + ": cannot write: File too large");
  EXPECT_EQ(read_bytes(path), "old contents");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, ProcessEndingMidWriteLeavesNoTemporaryFile) {
  TempFolder folder;
  // O_TMPFILE makes a file with no directory entry, which the kernel frees when its last
  // descriptor closes, even if the process just ends. Not every file system supports it, hence the
  // probe.
  const int probe = ::open(folder.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed temporary files on this file system";
  ::close(probe);
  const std::string path = folder.write("out.csv", "old contents");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    OutputFile out;
    // The calls return an error or nothing, so `!` means success. The child reports through its
    // exit status, since a gtest failure recorded there would not reach the parent.
    const bool written = !out.open(path) && !out.write(std::string(3 << 20, 'x'));
    ::_exit(written ? 0 : 1);  // ends without committing and without running destructors
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_bytes(path), "old contents");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, UnusablePathsFailWithTheirReason) {
  TempFolder folder;
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {folder.at("missing/out.csv"), ": cannot create file: No such file or directory"},
      {folder.path(), ": cannot create file: Is a directory"},
      {folder.path() + "/", ": cannot create file: Is a directory"},
      {"", ": cannot create file: No such file or directory"},
      {"/dev/full", ": cannot write: No space left on device"},
  };
  for (const Case& c : cases) {
    // The row is short, so the error for /dev/full may come from the write or from the commit;
    // write_file returns whichever is first.
    const auto error = write_file(c.path, {"2024.01.05,09:05,1,2,3,4,5\r\n"});
    ASSERT_TRUE(error.has_value()) << c.path;
    EXPECT_EQ(error->message, c.path + c.message);
  }
  EXPECT_FALSE(exists(folder.at("missing")));
  EXPECT_TRUE(folder.names().empty());
}

TEST(OutputFile, DeviceIsWrittenInPlaceAndNeverReplaced) {
  ASSERT_NE(write_file("/dev/full", {"x"}), std::nullopt);
  ASSERT_EQ(write_file("/dev/null", {"x"}), std::nullopt);
  for (const char* device : {"/dev/full", "/dev/null"}) {
    struct stat info;
    // lstat looks at the name itself; a file renamed over the device would show up as a regular
    // file.
    ASSERT_EQ(::lstat(device, &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << device;
  }
}

TEST(OutputFile, FifoIsWrittenInPlace) {
  TempFolder folder;
  const std::string fifo = folder.at("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until the other end is opened too, so reader and writer need separate
  // threads. The join also makes `received` safe to read.
  std::thread reader([&] { received = read_bytes(fifo); });
  const auto error = write_file(fifo, {"through the pipe"});
  reader.join();
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(received, "through the pipe");
  struct stat info;
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, SymbolicLinkIsFollowedAndKept) {
  TempFolder folder;
  ASSERT_EQ(::mkdir(folder.at("data").c_str(), 0755), 0);
  const std::string target = folder.write("data/target.csv", "old");
  // A relative target is resolved from the link's own folder, not from the working directory.
  // "chained" reaches the target through "relative", and "dangling" names a file that does not
  // exist yet in a folder that does.
  ASSERT_EQ(::symlink("data/target.csv", folder.at("relative").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), folder.at("absolute").c_str()), 0);
  ASSERT_EQ(::symlink("relative", folder.at("chained").c_str()), 0);
  ASSERT_EQ(::symlink("data/created.csv", folder.at("dangling").c_str()), 0);

  for (const char* link : {"relative", "absolute", "chained"}) {
    // Each pass writes the link's own name, so contents left by the previous pass cannot satisfy
    // the check.
    ASSERT_EQ(write_file(folder.at(link), {link}), std::nullopt);
    EXPECT_EQ(read_bytes(target), link);
  }
  ASSERT_EQ(write_file(folder.at("dangling"), {"created"}), std::nullopt);
  EXPECT_EQ(read_bytes(folder.at("data/created.csv")), "created");

  for (const char* link : {"relative", "absolute", "chained", "dangling"}) {
    struct stat info;
    ASSERT_EQ(::lstat(folder.at(link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"absolute", "chained", "dangling", "data", "relative"}));
}

TEST(OutputFile, SymbolicLinkLoopFails) {
  TempFolder folder;
  ASSERT_EQ(::symlink("b", folder.at("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", folder.at("b").c_str()), 0);
  const auto error = write_file(folder.at("a"), {"x"});
  ASSERT_TRUE(error.has_value());
  // The message names the path as the caller gave it, not the link where resolving stopped.
  EXPECT_EQ(error->message, folder.at("a") + ": cannot create file: Too many levels of symbolic links");
}

}  // namespace
}  // namespace talvorin
