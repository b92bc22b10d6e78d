// See output_batch.h.
#include "io/output_batch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <tuple>

namespace talvorin {

namespace {

thread_local OutputBatch* t_current = nullptr;

auto folder_of(const std::string& path) -> std::string {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Exclusive flocks on some folders, each taken once, in the order of their
// device and inode so that two holders of the same folders cannot deadlock.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<std::string>& folders) {
    struct Held {
      dev_t device;
      ino_t inode;
      int fd;
    };
    std::vector<Held> held;
    for (const std::string& folder : folders) {
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat info {};
      if (fd < 0) continue;  // the rename there fails and says why
      if (::fstat(fd, &info) != 0) {
        ::close(fd);
        continue;
      }
      held.push_back({info.st_dev, info.st_ino, fd});
    }
    std::ranges::sort(held, [](const Held& a, const Held& b) {
      return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (i > 0 && held[i].device == held[i - 1].device && held[i].inode == held[i - 1].inode) {
        ::close(held[i].fd);
        continue;
      }
      // Waits for the other holder; a signal meanwhile ends the process as
      // anywhere else before the renames. A folder that cannot be locked is
      // renamed into unlocked.
      while (::flock(held[i].fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      fds_.push_back(held[i].fd);
    }
  }
  FolderLocks(const FolderLocks&) = delete;
  auto operator=(const FolderLocks&) -> FolderLocks& = delete;
  // Closing the folders lets go of their locks.
  ~FolderLocks() {
    for (const int fd : fds_) ::close(fd);
  }

 private:
  std::vector<int> fds_;
};

// Holds off the signals that would end the process part way through the
// renames; one that comes meanwhile ends it once they are done.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
      sigaddset(&ending, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  auto operator=(const EndingSignalsHeld&) -> EndingSignalsHeld& = delete;
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_{};
};

}  // namespace

OutputBatch::OutputBatch() : previous_(t_current) { t_current = this; }

OutputBatch::~OutputBatch() {
  if (open_ && t_current == this) t_current = previous_;
}

auto OutputBatch::current() -> OutputBatch* { return t_current; }

void OutputBatch::add(std::unique_ptr<OutputFile> file) { files_.push_back(std::move(file)); }

auto OutputBatch::commit() -> std::optional<MergeError> {
  if (open_ && t_current == this) t_current = previous_;
  open_ = false;
  auto error = put_files_in_place();
  // Whatever was not put in place goes now, its temporary file with it.
  files_.clear();
  return error;
}

auto OutputBatch::put_files_in_place() -> std::optional<MergeError> {
  // What cannot be taken back goes first: if it fails, no file is replaced.
  for (const auto& file : files_) {
    if (file->mode_ != OutputFile::Mode::held) continue;
    if (auto error = file->put_in_place()) return error;
  }
  std::vector<std::string> folders;
  for (const auto& file : files_) {
    if (file->mode_ == OutputFile::Mode::copied_over || file->mode_ == OutputFile::Mode::named_temp)
      folders.push_back(folder_of(file->target_));
  }
  if (folders.empty()) return std::nullopt;
  const FolderLocks locks(folders);
  const EndingSignalsHeld held_off;
  // The copies first: they are the ones that may fail on a full disk.
  for (const auto& file : files_) {
    if (file->mode_ != OutputFile::Mode::copied_over) continue;
    if (auto error = file->put_in_place()) return error;
  }
  for (const auto& file : files_) {
    if (file->mode_ != OutputFile::Mode::named_temp) continue;
    if (auto error = file->put_in_place()) return error;
  }
  return std::nullopt;
}

}  // namespace talvorin
