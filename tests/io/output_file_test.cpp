// The output file: complete or not there at all, and never a device replaced.
#include "io/output_file.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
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

#include "io/temp_names.h"
#include "io/write_behind.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::become_nobody;
using testing::ChildEnd;
using testing::exists;
using testing::kNobody;
using testing::run_in_child;
using testing::permission_bits;
using testing::read_bytes;
using testing::TempFolder;

// Writes `pieces` to `path` and commits; returns the first failure.
auto write_file(const std::string& path, const std::vector<std::string>& pieces)
    -> std::optional<MergeError> {
  // Returning early on an error destroys out without a commit, which leaves whatever stood at path
  // as it was. An empty optional means success, so the first one holding an error ends the write
  // and reaches the caller unchanged.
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
  // umask() sets the new mask and returns the previous one, so one call both applies and saves.
  // The mask belongs to the whole process, so a file made by another thread in the meantime would
  // get it too.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Replaces how unnamed temporary files are made and named while it lives.
class ScopedCalls {
 public:
  // Copies the whole table of calls before either method below changes it, so the destructor
  // undoes one replacement or both. The table is shared by the process: two of these alive at once
  // must end in reverse order of their making.
  ScopedCalls() : old_(output_file_calls()) {}
  ~ScopedCalls() { output_file_calls() = old_; }

  // No O_TMPFILE, as on vfat, exFAT or CIFS.
  void no_unnamed_files() {
    // Fails with the error the kernel gives for O_TMPFILE on a file system without it, so the
    // output has to be built under a temporary name from the start.
    output_file_calls().open_unnamed = [](const char*, int, mode_t) {
      errno = EOPNOTSUPP;
      return -1;
    };
  }
  // No /proc to name an unnamed file by.
  void no_proc_link() {
    // Unnamed files can still be made here. Only giving one a name fails, which is a different way
    // to the fallback than no_unnamed_files() takes.
    output_file_calls().link_unnamed = [](const char*, const char*) {
      errno = ENOENT;
      return -1;
    };
  }

 private:
  OutputFileCalls old_;
};

auto inode_of(const std::string& path) -> ino_t {
  // Zeroed first, so a path that cannot be examined gives inode 0 rather than whatever was on the
  // stack.
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

TEST(OutputFile, WritesPiecesOfEverySize) {
  TempFolder folder;
  const std::string path = folder.at("out.csv");
  const std::string small(1000, 'a');
  const std::string large(3 << 20, 'b');  // more than the buffer holds
  const std::string block((1 << 20) - 100, 'c');  // a write-behind block, written as it is
  // The small pieces put the large ones at uneven offsets, and the empty piece must neither fail
  // nor end the output. In all 5,245,683 bytes are expected: three times 1,000, 3,145,728, twice
  // 1,048,476 and the last 3.
  ASSERT_EQ(write_file(path, {small, large, small, "", block, small, block, "end"}), std::nullopt);
  EXPECT_EQ(read_bytes(path), small + large + small + block + small + block + "end");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
}

// Through the write-behind blocks, pieces of any size (several blocks' worth
// at once among small ones) reach the file whole and in order.
TEST(OutputFile, WriteBehindKeepsEveryPieceInOrder) {
  TempFolder folder;
  const std::string path = folder.at("out.csv");
  std::vector<std::string> pieces;
  // With B for the block size, the running total is 10, B+7, B+14, 4B+25, 5B+25 and 5B+26. The
  // second piece therefore crosses the first block boundary by 7 bytes, the fourth covers several
  // blocks at once, and the one of exactly B bytes does not start on a boundary.
  for (const std::size_t size :
       {std::size_t{10}, WriteBehind::kBlockSize - 3, std::size_t{7},
        3 * WriteBehind::kBlockSize + 11, WriteBehind::kBlockSize, std::size_t{1}}) {
    // Each piece gets a letter of its own, from 'a' for the first to 'f' for the sixth, so a lost,
    // doubled or swapped piece changes the comparison at the end.
    pieces.emplace_back(size, char('a' + pieces.size()));
  }
  OutputFile file;
  ASSERT_EQ(file.open(path), std::nullopt);
  std::string expected;
  {
    WriteBehind behind(file);
    for (const std::string& piece : pieces) {
      behind.write(piece);
      expected += piece;
    }
    // A failure of any earlier write is looked for here. This must come before file.commit(),
    // since blocks not yet handed to the file would be missing from what is committed; the scope
    // also ends behind while file is still alive.
    ASSERT_EQ(behind.finish(), std::nullopt);
  }
  ASSERT_EQ(file.commit(), std::nullopt);
  EXPECT_EQ(read_bytes(path), expected);
}

TEST(OutputFile, NewFileTakesItsPermissionsFromTheUmask) {
  TempFolder folder;
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    // The number in the name is decimal, so mask 022 gives "new-18". The names differ, so each
    // turn creates a file and never replaces one, which would keep the earlier permissions
    // instead.
    const std::string path = folder.at("new-" + std::to_string(mask));
    ScopedUmask umask(mask);
    ASSERT_EQ(write_file(path, {"x"}), std::nullopt);
    // A mask of 022 gives 0644, 027 gives 0640 and 077 gives 0600. A temporary file made with
    // tighter permissions must have them widened to these by the time it is in place.
    EXPECT_EQ(permission_bits(path), 0666u & ~mask) << std::oct << mask;
  }
}

TEST(OutputFile, ReplacedFileKeepsItsPermissions) {
  TempFolder folder;
  // Mode 0444 can be replaced only with root's rights: PermissionsOfAnOrdinaryUser expects the
  // same mode to be refused to the user nobody.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}, mode_t{0444}}) {
    const std::string path = folder.write("old-" + std::to_string(mode), "old");
    // Set explicitly, because the mode the file was created with depends on the umask of whoever
    // runs the test.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(write_file(path, {"new"}), std::nullopt);
    EXPECT_EQ(read_bytes(path), "new");
    EXPECT_EQ(permission_bits(path), mode) << std::oct << mode;
  }
}

TEST(OutputFile, AbandonedWriteLeavesNothingBehind) {
  TempFolder folder;
  const std::string existing = folder.write("old.csv", "old contents");
  for (const std::string& path : {existing, folder.at("new.csv")}) {
    // Never committed: the destructor at the end of each turn has to discard the output. One turn
    // has an earlier file to preserve, the other must not leave a new name.
    OutputFile out;
    ASSERT_EQ(out.open(path), std::nullopt);
    // Larger than the buffer, so bytes have already gone to a file by the time the output is
    // abandoned.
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
  // SIGXFSZ ends the process by default when a write passes the limit. Ignored, it lets the write
  // return EFBIG instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered, to 1 MiB, so it can be raised again without privileges. The 3
  // MiB written below are sure to cross it.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after the limit and the handler are restored, since both
  // apply to the whole process and not just to this file.
  const auto error = write_file(path, {std::string(3 << 20, 'x')});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, path + ": cannot write: File too large");
  EXPECT_EQ(read_bytes(path), "old contents");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, ProcessEndingMidWriteLeavesNoTemporaryFile) {
  TempFolder folder;
  // The test holds only where unnamed files exist: the kernel frees those when the last descriptor
  // closes, while a named temporary file would outlive a process that ends without cleaning up.
  // The probe itself has no name and is gone once closed.
  const int probe = ::open(folder.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed temporary files on this file system";
  ::close(probe);
  const std::string path = folder.write("out.csv", "old contents");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    OutputFile out;
    // Both calls return an empty optional on success, hence the negations. The exit code carries
    // the result to the parent.
    const bool written = !out.open(path) && !out.write(std::string(3 << 20, 'x'));
    ::_exit(written ? 0 : 1);  // ends without committing and without running destructors
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit code 0 shows that the 3 MiB were accepted. Without this check a child that failed to
  // write anything would also leave the folder unchanged.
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
    const auto error = write_file(c.path, {"2024.01.05,09:05,1,2,3,4,5\r\n"});
    ASSERT_TRUE(error.has_value()) << c.path;
    // The message begins with the path exactly as given: the trailing slash stays, and for the
    // empty path the message starts with the colon. /dev/full differs from the others in that it
    // can be opened and fails only when written.
    EXPECT_EQ(error->message, c.path + c.message);
  }
  // The failed attempt must not create the missing folder on its way.
  EXPECT_FALSE(exists(folder.at("missing")));
  EXPECT_TRUE(folder.names().empty());
}

TEST(OutputFile, DeviceIsWrittenInPlaceAndNeverReplaced) {
  // The one device refuses the bytes and the other takes them, and neither outcome may put a
  // regular file in its place. A run as root could really replace the entries in /dev.
  ASSERT_NE(write_file("/dev/full", {"x"}), std::nullopt);
  ASSERT_EQ(write_file("/dev/null", {"x"}), std::nullopt);
  for (const char* device : {"/dev/full", "/dev/null"}) {
    struct stat info;
    // lstat examines the name itself without following it, so a device swapped for a symbolic link
    // would be noticed too.
    ASSERT_EQ(::lstat(device, &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << device;
  }
}

TEST(OutputFile, FifoIsWrittenInPlace) {
  TempFolder folder;
  const std::string fifo = folder.at("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for one direction normally waits for the other end, so reader and writer need
  // separate threads. The read finishes when the writer has closed its end, and join() makes it
  // right to look at received afterwards.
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

// What cannot be replaced gets nothing before commit, so a write that starts
// over or is abandoned sends nothing twice and nothing at all.
TEST(OutputFile, WhatCannotBeReplacedReceivesOnlyTheCommittedBytes) {
  TempFolder folder;
  struct Case {
    const char* name;
    bool commit;
  };
  // Both turns write the same bytes and differ only in the commit, so what the pipe receives
  // depends on that alone.
  for (const Case& c : {Case{"committed", true}, Case{"abandoned", false}}) {
    SCOPED_TRACE(c.name);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    std::string received;
    std::thread reader([&] {
      char chunk[4096];
      // The loop ends when read returns 0, which happens only once no write end is open: neither
      // the test's own nor the one held by the output. Emptying the pipe all the while also means
      // that bytes sent too early show up in received instead of blocking the writer.
      for (ssize_t got; (got = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        received.append(chunk, std::size_t(got));
    });
    {
      OutputFile out;
      ASSERT_EQ(out.open("/dev/fd/" + std::to_string(pipe_ends[1])), std::nullopt);
      ::close(pipe_ends[1]);  // the output keeps its own descriptor
      ASSERT_EQ(out.write(std::string(3 << 20, 'x')), std::nullopt);
      // Drops the 3 MiB just written. They exceed the buffer, so they must be held somewhere other
      // than the pipe, and a single 'x' in received would show that they were not.
      ASSERT_EQ(out.start_over(), std::nullopt);
      ASSERT_EQ(out.write("once"), std::nullopt);
      if (c.commit) {
        EXPECT_EQ(out.commit(), std::nullopt);
      }
    }
    // Waits until after the scope above, because the output's descriptor may stay open until its
    // destructor and the reader would not see the end before that.
    reader.join();
    ::close(pipe_ends[0]);
    EXPECT_EQ(received, c.commit ? "once" : "");
  }
  // The same sequence on an ordinary path: after starting over, the file must hold just the 4
  // bytes of "once", with no tail left of the longer first attempt.
  const std::string path = folder.at("out.csv");
  OutputFile out;
  ASSERT_EQ(out.open(path), std::nullopt);
  ASSERT_EQ(out.write(std::string(3 << 20, 'x')), std::nullopt);
  ASSERT_EQ(out.start_over(), std::nullopt);
  ASSERT_EQ(out.write("once"), std::nullopt);
  ASSERT_EQ(out.commit(), std::nullopt);
  EXPECT_EQ(read_bytes(path), "once");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
}

TEST(OutputFile, SymbolicLinkIsFollowedAndKept) {
  TempFolder folder;
  ASSERT_EQ(::mkdir(folder.at("data").c_str(), 0755), 0);
  const std::string target = folder.write("data/target.csv", "old");
  // A relative target counts from the folder that holds the link, not from the current directory
  // of the process, so resolving it means joining it to the link's own folder.
  ASSERT_EQ(::symlink("data/target.csv", folder.at("relative").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), folder.at("absolute").c_str()), 0);
  // Two steps lead to the target: chained to relative, then relative to data/target.csv.
  ASSERT_EQ(::symlink("relative", folder.at("chained").c_str()), 0);
  // The target does not exist yet but its folder does, so writing through the link creates the
  // file there and leaves the link alone.
  ASSERT_EQ(::symlink("data/created.csv", folder.at("dangling").c_str()), 0);

  for (const char* link : {"relative", "absolute", "chained"}) {
    // Each turn writes the name of its link, so contents left by the turn before cannot pass for
    // this one.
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
  // The list covers the top folder alone, which is why the two files in data are not in it.
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"absolute", "chained", "dangling", "data", "relative"}));
}

TEST(OutputFile, SymbolicLinkLoopFails) {
  TempFolder folder;
  // The links point at each other, so following them never arrives. The error must name the path
  // the caller gave, not the link where the search stopped.
  ASSERT_EQ(::symlink("b", folder.at("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", folder.at("b").c_str()), 0);
  const auto error = write_file(folder.at("a"), {"x"});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message,
            folder.at("a") + ": cannot create file: Too many levels of symbolic links");
}

// What a merge leaves when it is abandoned on a file system without
// O_TMPFILE, where the output is built under a temporary name: by a signal
// (talvorin-merge's handlers) or by the window's exit path.
TEST(OutputFile, AbandonedNamedTemporaryFileIsRemoved) {
  enum class End { signal, exit_path };
  struct Case {
    const char* name;
    End end;
    // 0 for the exit path, where nothing is raised.
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM", End::signal, SIGTERM},
      {"SIGINT", End::signal, SIGINT},
      {"SIGHUP", End::signal, SIGHUP},
      {"window closed", End::exit_path, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.write("out.csv", "old contents");
    const ChildEnd end = run_in_child([&](const auto& say) -> std::string {
      ScopedCalls calls;
      calls.no_unnamed_files();
      // Handlers as talvorin-merge has them, whatever the test runner left.
      for (const int s : {SIGHUP, SIGINT}) std::signal(s, SIG_DFL);
      // Comes after the defaults are set, which would otherwise undo these handlers, and before
      // the output is opened, so that they are in place by the time a temporary file exists.
      remove_temp_files_on_signals();
      OutputFile out;
      // An error from either call sends back "cannot write", which then fails the comparison with
      // "2 names" in the parent.
      if (out.open(path) || out.write(std::string(3 << 20, 'x'))) return "cannot write";
      // Said before the signal, because the child does not get to return anything after it. Two
      // names prove that a temporary file existed to be removed.
      say(std::to_string(folder.names().size()) + " names");
      // Expected to end the child here, so the lines below run only for the exit path. There
      // _exit() skips the destructor of out, and the removal can come only from
      // remove_temp_files().
      if (c.end == End::signal) ::raise(c.signal);
      remove_temp_files();
      ::_exit(0);
    });
    EXPECT_EQ(end.said, "2 names");  // the output and its temporary file
    if (c.end == End::signal) {
      // The child must die of the signal itself and not exit with a code: the handler removes the
      // file and still lets the signal take its effect.
      EXPECT_EQ(end.signal, c.signal);
    } else {
      EXPECT_EQ(end.exit_code, 0);
    }
    EXPECT_EQ(read_bytes(path), "old contents");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
  }
}

// Without O_TMPFILE, or without /proc to name an unnamed file by, the output
// still appears complete, with no temporary file left.
TEST(OutputFile, WorksWithoutUnnamedFilesOrProc) {
  struct Case {
    const char* name;
    void (ScopedCalls::*take_away)();
  };
  const Case cases[] = {
      {"no O_TMPFILE", &ScopedCalls::no_unnamed_files},
      {"no /proc link", &ScopedCalls::no_proc_link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // Made anew in each turn, so the real calls are back before the next case takes away a
    // different one.
    ScopedCalls calls;
    (calls.*c.take_away)();
    const std::string existing = folder.write("old.csv", "old contents");
    // A mode that a usual umask would not produce, so finding it again shows that the fallback
    // copies the permissions of the file it replaces.
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    ASSERT_EQ(write_file(existing, {"new ", std::string(3 << 20, 'y')}), std::nullopt);
    EXPECT_EQ(read_bytes(existing), "new " + std::string(3 << 20, 'y'));
    EXPECT_EQ(permission_bits(existing), 0640u);
    ASSERT_EQ(write_file(folder.at("new.csv"), {"new"}), std::nullopt);
    EXPECT_EQ(read_bytes(folder.at("new.csv")), "new");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"new.csv", "old.csv"}));
  }
}

// /proc not mounted at all (some containers and chroots): a mount namespace
// of the child's own with /proc taken away.
TEST(OutputFile, WorksWithoutProcMounted) {
  TempFolder folder;
  const std::string path = folder.write("out.csv", "old");
  const ChildEnd end = run_in_child([&](const auto&) -> std::string {
    // Mounts are made private before /proc is detached; with shared ones the unmount could spread
    // to the namespace outside. Each step needs privileges, and the first to fail skips the test.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0) {
      return "skip";
    }
    // Unmounting takes away only the topmost mount, so another /proc may still show beneath it,
    // and then this test would prove nothing.
    if (::access("/proc/self/fd", F_OK) == 0) return "skip";
    const auto error = write_file(path, {"new"});
    // The outcome goes back as text and is checked in the parent, since a failed expectation in
    // the child would not count in the parent's results.
    return error ? error->message : "written";
  });
  if (end.said == "skip") GTEST_SKIP() << "no mount namespace here to take /proc away in";
  EXPECT_EQ(end.said, "written");
  EXPECT_EQ(read_bytes(path), "new");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
}

// Paths that name one of the process's descriptors are written through it:
// a pipe gets the bytes, a file opened to append keeps what it held.
TEST(OutputFile, DescriptorPathsAreWrittenThroughTheDescriptor) {
  TempFolder folder;
  struct Case {
    const char* name;
    // The folder matters only to the case that has to create a link.
    std::string (*path_of)(int fd, const TempFolder& folder);
  };
  const Case cases[] = {
      {"/dev/fd/N", [](int fd, const TempFolder&) { return "/dev/fd/" + std::to_string(fd); }},
      {"/proc/self/fd/N",
       [](int fd, const TempFolder&) { return "/proc/self/fd/" + std::to_string(fd); }},
      {"/proc/PID/fd/N",
       [](int fd, const TempFolder&) {
         return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
       }},
      {"a link to /dev/fd/N",
       [](int fd, const TempFolder& links) {
         // Named after the descriptor, so that the pipe and the log each get a link to their own
         // number.
         const std::string link = links.at("link-" + std::to_string(fd));
         ::symlink(("/dev/fd/" + std::to_string(fd)).c_str(), link.c_str());
         return link;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The 8 and 8 bytes fit into the pipe, so no reader thread is needed, and the single read
    // below finds all 16 at once.
    EXPECT_EQ(write_file(c.path_of(pipe_ends[1], folder), {"through ", "the pipe"}), std::nullopt);
    ::close(pipe_ends[1]);
    // Zeroed and longer than the 16 bytes expected, so the text is terminated for the string
    // comparison.
    char received[64] = {};
    EXPECT_EQ(::read(pipe_ends[0], received, sizeof received), 16);
    EXPECT_STREQ(received, "through the pipe");
    ::close(pipe_ends[0]);

    const std::string log = folder.write("all.log", "earlier\n");
    const ino_t inode = inode_of(log);
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_file(c.path_of(fd, folder), {"appended\n"}), std::nullopt);
    // The caller's descriptor must still be open and usable after the output is done with it.
    // O_APPEND puts these 6 bytes behind the 9 appended and the 8 that were there.
    EXPECT_EQ(::write(fd, "after\n", 6), 6);
    ::close(fd);
    EXPECT_EQ(read_bytes(log), "earlier\nappended\nafter\n");
    // The same inode shows that the log was written through its descriptor; a new file renamed
    // over it would have another.
    EXPECT_EQ(inode_of(log), inode);
  }
}

TEST(OutputFile, StandardOutputPathWritesToStandardOutput) {
  TempFolder folder;
  const std::string log = folder.write("all.log", "earlier\n");
  const ChildEnd end = run_in_child([&](const auto&) -> std::string {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
    // Done in a child, because redirecting standard output here would send the test runner's own
    // report into the log.
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return "no stdout";
    const auto error = write_file("/dev/stdout", {"merged\n"});
    return error ? error->message : "written";
  });
  EXPECT_EQ(end.said, "written");
  EXPECT_EQ(read_bytes(log), "earlier\nmerged\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"all.log"});
}

TEST(OutputFile, DescriptorPathThatCannotBeWrittenFails) {
  const int read_only = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(read_only, 0);
  // The number was valid a moment ago and now names nothing, as long as no other descriptor is
  // opened before it is used.
  int closed = ::dup(read_only);
  ::close(closed);
  for (const int fd : {read_only, closed}) {
    const std::string path = "/dev/fd/" + std::to_string(fd);
    const auto error = write_file(path, {"x"});
    ASSERT_TRUE(error.has_value()) << path;
    // Both get the same reason, though one of them is open: it was opened for reading only.
    EXPECT_EQ(error->message, path + ": cannot open for writing: Bad file descriptor");
  }
  ::close(read_only);
}

// Permissions as a user without root sees them: a file the user may not
// write is refused; one the user may write in a folder the user may not is
// built elsewhere and copied over in place.
TEST(OutputFile, PermissionsOfAnOrdinaryUser) {
  struct Case {
    const char* name;
    // The folder is not given to nobody, so the bits for others decide: 0555 lets that user
    // neither create nor rename a file in it.
    mode_t folder_mode;
    mode_t file_mode;
    bool unnamed_files;  // whether TMPDIR has O_TMPFILE
    std::string result;  // "written" or the message after the path
  };
  const Case cases[] = {
      {"write-protected file", 0777, 0444, true, ": cannot write: Permission denied"},
      {"write-protected file, closed folder", 0555, 0444, true,
       ": cannot write: Permission denied"},
      {"writable file, closed folder", 0555, 0644, true, "written"},
      {"writable file, closed folder, no O_TMPFILE", 0555, 0644, false, "written"},
      {"writable file, open folder", 0777, 0644, true, "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    TempFolder tmpdir;
    const std::string path = folder.write("out.csv", "old contents");
    // The file belongs to nobody, so the owner's bits decide: 0644 lets that user write it and
    // 0444 does not.
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), c.folder_mode), 0);
    ASSERT_EQ(::chmod(tmpdir.path().c_str(), 0777), 0);
    const ino_t inode = inode_of(path);
    // Runs in a child because giving up root cannot be taken back, and the parent still needs its
    // rights to reset the folder's mode afterwards.
    const ChildEnd end = run_in_child([&](const auto&) -> std::string {
      // Has to come before everything else here, since root passes the permission checks that the
      // cases are about.
      if (!become_nobody()) return "cannot drop root";
      // A folder above the test's own may be closed to other users (a
      // chroot whose root is 0700, say): nothing can be tested then.
      if (::access(tmpdir.path().c_str(), W_OK | X_OK) != 0) return "unreachable";
      ::setenv("TMPDIR", tmpdir.path().c_str(), 1);
      ScopedCalls calls;
      if (!c.unnamed_files) calls.no_unnamed_files();
      const auto error = write_file(path, {"new ", "contents"});
      return error ? error->message : "written";
    });
    ::chmod(folder.path().c_str(), 0700);
    // Skipping leaves the whole test at once, so the folder has already been given back a writable
    // mode.
    if (end.said == "cannot drop root") GTEST_SKIP() << "cannot become the user nobody here";
    if (end.said == "unreachable") {
      GTEST_SKIP()
          << "the user nobody cannot reach the temporary folder here (a folder above it is closed)";
    }
    EXPECT_EQ(end.said, c.result == "written" ? c.result : path + c.result);
    EXPECT_EQ(read_bytes(path), c.result == "written" ? "new contents" : "old contents");
    // Holds for refused and written files alike, whether the file was replaced or filled in place.
    EXPECT_EQ(permission_bits(path), c.file_mode);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.csv"});
    EXPECT_TRUE(tmpdir.names().empty());
    // Only the closed folder rules out a replacement. In an open one the file may get a new inode,
    // so nothing is expected of it there.
    if (c.folder_mode == 0555) {
      EXPECT_EQ(inode_of(path), inode);  // the same file, written in place
    }
  }
}

}  // namespace
}  // namespace talvorin
