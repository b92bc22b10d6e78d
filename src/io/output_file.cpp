// See output_file.h.
#include "io/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include "io/descriptor_path.h"
#include "io/output_batch.h"
#include "io/write_size.h"

namespace talvorin {

namespace {

// Large enough that a merged file of a few GB takes only some thousands of
// writes; small enough that each write(2) stays cheap (write_behind.h).
constexpr std::size_t kBufferSize = std::size_t{512} << 10;
// A piece this large (a write-behind block) goes to write(2) as it is.
constexpr std::size_t kDirectPiece = unaligned_write_size(kBufferSize / 2);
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
// which need not exist yet, or to the process's descriptor that a name on the
// way names (`descriptor`; -1 when none does). Returns 0 or an errno value.
auto follow_links(std::string path, std::string& target, int& descriptor) -> int {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    descriptor = descriptor_named_by(path);
    if (descriptor >= 0) return 0;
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
    path = next.starts_with('/') ? std::move(next) : folder_of(path).append("/").append(next);
  }
  return ELOOP;
}

// Returns a name for a temporary file beside `target` (in its folder) that no
// other writer, in this process or another, will pick at the same time.
auto temporary_name_for(const std::string& target) -> std::string {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t noise = 0;
  if (::getrandom(&noise, sizeof noise, GRND_NONBLOCK) != sizeof noise) {
    noise = static_cast<std::uint64_t>(::getpid()) << 32 ^
            static_cast<std::uint64_t>(std::time(nullptr));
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

// Copies every byte of `from`, from its start, to the same offsets in `to`,
// through `buffer`; `size` is then the number copied. Returns 0 or an errno value.
auto copy_bytes(int from, int to, char* buffer, std::size_t buffer_size, std::uint64_t& size)
    -> int {
  size = 0;
  while (true) {
    const ssize_t got = ::pread(from, buffer, buffer_size, static_cast<off_t>(size));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
      const ssize_t put = ::pwrite(to, buffer + done, static_cast<std::size_t>(got) - done,
                                   static_cast<off_t>(size + done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      if (put == 0) return EIO;
      done += static_cast<std::size_t>(put);
    }
    size += static_cast<std::uint64_t>(got);
  }
}

auto open_unnamed_by_default(const char* folder, int flags, mode_t mode) -> int {
  return ::open(folder, flags, mode);
}

auto link_unnamed_by_default(const char* proc_path, const char* name) -> int {
  return ::linkat(AT_FDCWD, proc_path, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

auto output_file_calls() -> OutputFileCalls& {
  static OutputFileCalls calls{open_unnamed_by_default, link_unnamed_by_default};
  return calls;
}

OutputFile::~OutputFile() { discard(); }

auto OutputFile::open(const std::string& path) -> std::optional<MergeError> {
  path_ = path;
  if (path.empty()) return fail("cannot create file", ENOENT);
  if (path.ends_with('/')) return fail("cannot create file", EISDIR);
  int descriptor = -1;
  if (const int error = follow_links(path, target_, descriptor))
    return fail("cannot create file", error);
  if (descriptor >= 0) return open_descriptor(descriptor);

  if (::stat(target_.c_str(), &existing_) == 0) {
    if (S_ISDIR(existing_.st_mode)) return fail("cannot create file", EISDIR);
    if (!S_ISREG(existing_.st_mode)) {
      // A device or a FIFO is written in place: replacing it would destroy the node.
      target_fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
      if (target_fd_ < 0) return fail("cannot open for writing", errno);
      return open_in_place();
    }
    replaces_existing_ = true;
    // Replacing the file is writing it: refused where writing it would be.
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
      return fail("cannot write", errno);
  } else if (errno != ENOENT) {
    return fail("cannot create file", errno);
  }

  // An unnamed file can be given its name only through /proc.
  const bool can_name_unnamed = ::access("/proc/self/fd", X_OK) == 0;
  fd_ = can_name_unnamed ? output_file_calls().open_unnamed(folder_of(target_).c_str(),
                                                            O_TMPFILE | O_RDWR | O_CLOEXEC, 0666)
                         : -1;
  if (fd_ >= 0) {
    mode_ = Mode::unnamed_temp;
  } else {
    int error = can_name_unnamed ? errno : EOPNOTSUPP;
    // No O_TMPFILE on this file system (EISDIR: kernels before 3.11).
    // 0666 lets the umask decide a new file's permissions, as for any new file.
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
      error = create_named_temp(target_, 0666);
    // A writable file in a folder that is not: no temporary file can go beside it.
    if (replaces_existing_ && (error == EACCES || error == EPERM)) return open_temp_elsewhere();
    if (error) return fail("cannot create file", error);
    mode_ = Mode::named_temp;
  }
  if (const int error = keep_identity()) return fail("cannot create file", error);
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return std::nullopt;
}

// Writes through one of the process's descriptors, as the program's own
// output: its open file is shared, so its offset and O_APPEND hold.
auto OutputFile::open_descriptor(int descriptor) -> std::optional<MergeError> {
  target_fd_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (target_fd_ < 0) return fail("cannot open for writing", errno);
  if ((::fcntl(target_fd_, F_GETFL) & O_ACCMODE) == O_RDONLY)
    return fail("cannot open for writing", EBADF);
  return open_in_place();
}

// The output goes to `target_fd_`, which cannot be replaced: a device that
// is not a terminal is written as the bytes come; anything else gets them
// from a temporary file at commit.
auto OutputFile::open_in_place() -> std::optional<MergeError> {
  struct stat info {};
  if (::fstat(target_fd_, &info) == 0 && S_ISCHR(info.st_mode) && ::isatty(target_fd_) == 0) {
    fd_ = target_fd_;
    target_fd_ = -1;
    mode_ = Mode::direct;
    buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    return std::nullopt;
  }
  if (auto error = open_hold_file(base_name_of(target_.empty() ? path_ : target_))) return error;
  mode_ = Mode::held;
  return std::nullopt;
}

// Builds the output in TMPDIR, to be copied over the existing file at commit.
auto OutputFile::open_temp_elsewhere() -> std::optional<MergeError> {
  target_fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (target_fd_ < 0) return fail("cannot open for writing", errno);
  if (auto error = open_hold_file(base_name_of(target_))) return error;
  mode_ = Mode::copied_over;
  return std::nullopt;
}

// An unnamed temporary file in TMPDIR (or /tmp) for the bytes, named after
// `name` while it briefly has a name.
auto OutputFile::open_hold_file(const std::string& name) -> std::optional<MergeError> {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  hold_folder_ = folder;
  fd_ = output_file_calls().open_unnamed(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    if (const int error = create_named_temp(folder + "/" + name, 0600)) {
      return fail("cannot create a temporary file in " + folder, error);
    }
    // Only the descriptor is needed: the name goes at once.
    ::unlink(temp_name_.c_str());
    temp_record_.end();
    temp_name_.clear();
  }
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return std::nullopt;
}

// Makes a file under a fresh temporary name beside `beside` with `make`
// (given the name; 0 or an errno value), with another name while the name is
// taken. The name is recorded while the file has it. Returns 0 or an errno value.
auto OutputFile::make_temp_name(const std::string& beside,
                                const std::function<int(const char*)>& make) -> int {
  int error = 0;
  do {
    temp_name_ = temporary_name_for(beside);
    if (!temp_record_.begin(temp_name_.c_str())) {
      error = EINTR;  // the process is ending
      break;
    }
    error = make(temp_name_.c_str());
  } while (error == EEXIST);
  if (error) {
    temp_record_.end();
    temp_name_.clear();
    return error;
  }
  temp_record_.created();
  return 0;
}

// Creates a new file under a fresh temporary name beside `beside`.
auto OutputFile::create_named_temp(const std::string& beside, mode_t mode) -> int {
  return make_temp_name(beside, [&](const char* name) {
    fd_ = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return fd_ < 0 ? errno : 0;
  });
}

// The new file takes the old one's place, so it keeps its owner (where we may
// set it) and its permission bits; set-id bits are not carried over. Returns 0
// or an errno value.
// It changes the file the object owns, so it is not const.
// NOLINTNEXTLINE(readability-make-member-function-const)
auto OutputFile::keep_identity() -> int {
  if (!replaces_existing_) return 0;
  if (::fchown(fd_, existing_.st_uid, existing_.st_gid) != 0) {
    // Only a privileged process may give a file away; the new one stays ours.
  }
  return ::fchmod(fd_, existing_.st_mode & 0777) == 0 ? 0 : errno;
}

auto OutputFile::write(std::string_view bytes) -> std::optional<MergeError> {
  if (error_) return error_;
  // A piece of about half the buffer or more (a write-behind block) goes to
  // write(2) as it is, after what is buffered: copying it gains nothing.
  if (bytes.size() >= kDirectPiece) {
    if (auto error = flush()) return error;
    if (const int error = write_all(fd_, bytes.data(), bytes.size()))
      return fail(write_failure(), error);
    return std::nullopt;
  }
  if (bytes.size() > kBufferSize - buffered_) {
    if (auto error = flush()) return error;
  }
  std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
  return std::nullopt;
}

auto OutputFile::start_over() -> std::optional<MergeError> {
  if (error_) return error_;
  buffered_ = 0;
  // A device written directly cannot take its bytes back; nothing can be seen twice there.
  if (mode_ == Mode::closed || mode_ == Mode::direct) return std::nullopt;
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
    return fail(write_failure(), errno);
  return std::nullopt;
}

auto OutputFile::commit() -> std::optional<MergeError> {
  if (auto error = finish()) return error;
  OutputBatch* const batch = OutputBatch::current();
  if (batch == nullptr || mode_ == Mode::closed) return put_in_place();
  auto finished = std::make_unique<OutputFile>();
  finished->take_over(*this);
  batch->add(std::move(finished));
  return std::nullopt;
}

// Everything short of putting the file in place: every byte written, and a
// file to be renamed synced and closed, under a name of its own.
auto OutputFile::finish() -> std::optional<MergeError> {
  if (error_) return error_;
  if (mode_ == Mode::closed) return fail("cannot write", EBADF);
  if (auto error = flush()) return error;
  if (mode_ == Mode::copied_over || mode_ == Mode::held) return std::nullopt;

  if (mode_ == Mode::unnamed_temp) {
    if (const int error = name_unnamed_temp()) return fail("cannot save file", error);
  }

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

  // Some file systems (NFS) report write failures only when the file is closed.
  const int fd = fd_;
  fd_ = -1;
  buffer_.reset();
  if (::close(fd) != 0) return fail("cannot write", errno);
  // A device written directly is complete once closed.
  if (mode_ == Mode::direct) mode_ = Mode::closed;
  return std::nullopt;
}

// The last step of a finished file: the rename, the copy or the sending.
auto OutputFile::put_in_place() -> std::optional<MergeError> {
  if (error_) return error_;
  if (mode_ == Mode::copied_over) return copy_over();
  if (mode_ == Mode::held) return send_held();
  if (mode_ == Mode::named_temp) {
    if (::rename(temp_name_.c_str(), target_.c_str()) != 0) return fail("cannot save file", errno);
    temp_record_.end();
    temp_name_.clear();
  }
  mode_ = Mode::closed;
  return std::nullopt;
}

// Takes a finished file from `other`, which is left closed.
void OutputFile::take_over(OutputFile& other) {
  discard();
  mode_ = std::exchange(other.mode_, Mode::closed);
  fd_ = std::exchange(other.fd_, -1);
  target_fd_ = std::exchange(other.target_fd_, -1);
  path_ = other.path_;
  target_ = other.target_;
  temp_name_ = std::exchange(other.temp_name_, {});
  temp_record_ = std::move(other.temp_record_);
  hold_folder_ = other.hold_folder_;
  replaces_existing_ = other.replaces_existing_;
  existing_ = other.existing_;
  buffer_ = std::move(other.buffer_);
  buffered_ = std::exchange(other.buffered_, 0);
  error_ = other.error_;
}

// Gives the unnamed temporary file a temporary name through its descriptor's
// /proc entry. Where that link cannot be made (/proc gone or hidden), its bytes
// go over to a named temporary file instead. Returns 0 or an errno value.
auto OutputFile::name_unnamed_temp() -> int {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  int error = make_temp_name(target_, [&](const char* name) {
    return output_file_calls().link_unnamed(self.c_str(), name) == 0 ? 0 : errno;
  });
  if (!error) {
    mode_ = Mode::named_temp;
    return 0;
  }
  if (error == EINTR) return error;

  const int unnamed = fd_;
  fd_ = -1;
  error = create_named_temp(target_, 0666);
  std::uint64_t size = 0;
  if (!error) error = keep_identity();
  if (!error) error = copy_bytes(unnamed, fd_, buffer_.get(), kBufferSize, size);
  ::close(unnamed);
  if (!error) mode_ = Mode::named_temp;
  return error;
}

// Copies the complete output over the existing file, in place, and trims the
// file to it. A failure here may leave the file part old, part new.
auto OutputFile::copy_over() -> std::optional<MergeError> {
  std::uint64_t size = 0;
  int error = copy_bytes(fd_, target_fd_, buffer_.get(), kBufferSize, size);
  if (!error && ::ftruncate(target_fd_, static_cast<off_t>(size)) != 0) error = errno;
  if (!error && ::fdatasync(target_fd_) != 0) error = errno;
  const int target = target_fd_;
  target_fd_ = -1;
  if (::close(target) != 0 && !error) error = errno;
  if (error) return fail("cannot write", error);
  discard();
  return std::nullopt;
}

// Sends the complete output to where it goes, at that file's own offset. A
// failure here (a reader gone, a full disk) leaves what was sent so far there.
auto OutputFile::send_held() -> std::optional<MergeError> {
  int error = 0;
  // Inside the kernel where it can (a pipe, a file), else through the
  // buffer (a terminal, a file opened to append), from where it got to.
  off_t sent = 0;
  while (true) {
    const ssize_t put = ::sendfile(target_fd_, fd_, &sent, kBufferSize);
    if (put > 0 || (put < 0 && errno == EINTR)) continue;
    if (put < 0 && errno != EINVAL && errno != ENOSYS) error = errno;
    break;
  }
  for (auto offset = static_cast<std::uint64_t>(sent); error == 0;) {
    const ssize_t got = ::pread(fd_, buffer_.get(), kBufferSize, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    error = write_all(target_fd_, buffer_.get(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  const int target = target_fd_;
  target_fd_ = -1;
  // Some file systems (NFS) report write failures only when the file is closed.
  if (::close(target) != 0 && error == 0) error = errno;
  if (error) return fail("cannot write", error);
  discard();
  return std::nullopt;
}

auto OutputFile::flush() -> std::optional<MergeError> {
  if (buffered_ == 0) return std::nullopt;
  const int error = write_all(fd_, buffer_.get(), buffered_);
  buffered_ = 0;
  if (error) return fail(write_failure(), error);
  return std::nullopt;
}

// What failed when a write to `fd_` fails: the output, or the temporary file
// it is held in, which a full TMPDIR fills first.
auto OutputFile::write_failure() const -> std::string {
  if (hold_folder_.empty()) return "cannot write";
  return "cannot write a temporary file in " + hold_folder_;
}

auto OutputFile::fail(std::string_view what, int error_number) -> MergeError {
  discard();
  error_ = MergeError{path_ + ": " + std::string(what) + ": " + describe(error_number)};
  return *error_;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);  // an unnamed temporary file vanishes here
  fd_ = -1;
  if (target_fd_ >= 0) ::close(target_fd_);
  target_fd_ = -1;
  if (!temp_name_.empty()) ::unlink(temp_name_.c_str());
  temp_record_.end();
  temp_name_.clear();
  hold_folder_.clear();
  mode_ = Mode::closed;
  buffer_.reset();
  buffered_ = 0;
}

}  // namespace talvorin
