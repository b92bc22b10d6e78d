// See output_file.h.
#include "merge/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace talvorin {

namespace {

// Large enough that a merged file of a few GB takes only a few thousand writes.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// Links followed before giving up, as the kernel does (ELOOP).
constexpr int kMaxLinkHops = 40;

// Returns the system's description of `error_number`.
auto describe(int error_number) -> std::string {
  char text[256];
  return strerror_r(error_number, text, sizeof text);  // the GNU form returns the text
}

auto folder_of(const std::string& path) -> std::string {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

auto base_name_of(const std::string& path) -> std::string {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `path` to the name of the file they lead to,
// which need not exist yet. Returns 0 or an errno value.
auto follow_links(std::string path, std::string& target) -> int {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      target = std::move(path);
      return 0;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) == sizeof link) return ENAMETOOLONG;
    std::string next(link, static_cast<std::size_t>(length));
    path = next.starts_with('/') ? std::move(next) : folder_of(path) + "/" + next;
  }
  return ELOOP;
}

// Returns a name for a temporary file beside `target` that no other writer,
// in this process or another, will pick at the same time.
auto temporary_name_for(const std::string& target) -> std::string {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t noise = 0;
  if (::getrandom(&noise, sizeof noise, GRND_NONBLOCK) != sizeof noise) {
    noise = static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(std::time(nullptr));
  }
  noise ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  // Keeps the name within NAME_MAX however long the output's own name is.
  const std::string base = base_name_of(target).substr(0, 200);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(noise));
  return folder_of(target) + "/." + base + suffix;
}

// Writes all of `size` bytes. Returns 0 or an errno value.
auto write_all(int fd, const char* data, std::size_t size) -> int {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

auto OutputFile::open(const std::string& path) -> std::optional<MergeError> {
  path_ = path;
  if (path.empty()) return fail("cannot create file", ENOENT);
  if (path.ends_with('/')) return fail("cannot create file", EISDIR);
  if (const int error = follow_links(path, target_)) return fail("cannot create file", error);

  struct stat existing;
  if (::stat(target_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return fail("cannot create file", EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      // A device or a FIFO is written in place: replacing it would destroy the node.
      fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) return fail("cannot open for writing", errno);
      mode_ = Mode::direct;
    }
    replaces_existing_ = S_ISREG(existing.st_mode);
  } else if (errno != ENOENT) {
    return fail("cannot create file", errno);
  }

  if (mode_ != Mode::direct) {
    fd_ = ::open(folder_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      mode_ = Mode::unnamed_temp;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      // No O_TMPFILE on this file system (EISDIR: kernels before 3.11).
      // 0666 lets the umask decide a new file's permissions, as for any new file.
      do {
        temp_name_ = temporary_name_for(target_);
        fd_ = ::open(temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      } while (fd_ < 0 && errno == EEXIST);
      if (fd_ < 0) {
        temp_name_.clear();
        return fail("cannot create file", errno);
      }
      mode_ = Mode::named_temp;
    } else {
      return fail("cannot create file", errno);
    }
  }

  if (replaces_existing_) {
    // The new file takes the old one's place, so it keeps its owner (where we
    // may set it) and its permission bits; set-id bits are not carried over.
    if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
      // Only a privileged process may give a file away; the new one stays ours.
    }
    if (::fchmod(fd_, existing.st_mode & 0777) != 0) return fail("cannot create file", errno);
  }

  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return std::nullopt;
}

auto OutputFile::write(std::string_view bytes) -> std::optional<MergeError> {
  if (error_) return error_;
  if (bytes.size() > kBufferSize - buffered_) {
    if (auto error = flush()) return error;
    if (bytes.size() >= kBufferSize) {
      if (const int error = write_all(fd_, bytes.data(), bytes.size())) return fail("cannot write", error);
      return std::nullopt;
    }
  }
  std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
  return std::nullopt;
}

auto OutputFile::commit() -> std::optional<MergeError> {
  if (error_) return error_;
  if (mode_ == Mode::closed) return fail("cannot write", EBADF);
  if (auto error = flush()) return error;

  // Replacing an existing file: its data is forced to the disk before the
  // rename, so that a crash or power cut leaves the old file or the complete
  // new one on every file system, not only those (ext4 with auto_da_alloc)
  // that flush a file renamed over another by themselves. The old contents may
  // be the user's only copy (an input chosen as the output). A new file risks
  // nothing that existed before, so it skips the cost: seconds for a large
  // output, which the kernel writes back shortly anyway.
  if (replaces_existing_ && mode_ != Mode::direct && ::fdatasync(fd_) != 0) {
    return fail("cannot write", errno);
  }

  if (mode_ == Mode::unnamed_temp) {
    // An unnamed file gets its name only through its descriptor's /proc entry.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int result;
    do {
      temp_name_ = temporary_name_for(target_);
      result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_name_.c_str(), AT_SYMLINK_FOLLOW);
    } while (result != 0 && errno == EEXIST);
    if (result != 0) {
      temp_name_.clear();
      return fail("cannot save file", errno);
    }
  }

  // Some file systems (NFS) report write failures only when the file is closed.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail("cannot write", errno);

  if (mode_ != Mode::direct) {
    if (::rename(temp_name_.c_str(), target_.c_str()) != 0) return fail("cannot save file", errno);
    temp_name_.clear();
  }
  mode_ = Mode::closed;
  buffer_.reset();
  return std::nullopt;
}

auto OutputFile::flush() -> std::optional<MergeError> {
  if (buffered_ == 0) return std::nullopt;
  const int error = write_all(fd_, buffer_.get(), buffered_);
  buffered_ = 0;
  if (error) return fail("cannot write", error);
  return std::nullopt;
}

auto OutputFile::fail(std::string_view what, int error_number) -> MergeError {
  discard();
  error_ = MergeError{path_ + ": " + std::string(what) + ": " + describe(error_number)};
  return *error_;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);  // an unnamed temporary file vanishes here
  fd_ = -1;
  if (!temp_name_.empty()) ::unlink(temp_name_.c_str());
  temp_name_.clear();
  mode_ = Mode::closed;
  buffer_.reset();
  buffered_ = 0;
}

}  // namespace talvorin
