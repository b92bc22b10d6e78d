// See spill_file.h.
#include "engine/spill_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/descriptor_path.h"
#include "io/input_file.h"
#include "io/write_size.h"

namespace talvorin {

namespace {

// Written when full: each write(2) a little short of 1 MiB (write_size.h).
constexpr std::size_t kBufferSize = unaligned_write_size(std::size_t{1} << 20);

// "out.csv" gives ".", "/out.csv" gives "/" and "a/b/out.csv" gives "a/b", so the result can be
// opened as a folder in each case.
auto folder_of(const std::string& path) -> std::string {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An unnamed file in `folder`, or -1 with errno set.
auto unnamed_file(const std::string& folder) -> int {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only the errors that mean the flag is not supported lead to the fallback; others, such as a
  // full disk or a folder without write permission, go back to the caller with errno intact.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // No O_TMPFILE here: a named file, unlinked at once.
  std::string pattern = folder + "/.talvorin-sort-XXXXXX";
  // mkostemp writes the chosen name over the X's in `pattern`, so the unlink below removes the
  // file that was really made.
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

SpillFile::SpillFile(std::string output) : output_(std::move(output)) {}

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

auto SpillFile::fail(const std::string& what) -> bool {
  // The first failure is kept, since later ones usually follow from it. The message is built from
  // errno, so no other system call may come between the failing one and this.
  if (!error_) error_ = system_error(folder_, what.c_str());
  return false;
}

auto SpillFile::create() -> bool {
  folder_ = folder_of(output_);
  // Beside a file the output replaces; not in /dev beside a device or
  // standard output, where it could only take memory.
  struct stat info {};
  // An output that cannot be stat'ed counts as a file yet to be made, so its folder is tried first
  // as well.
  const bool replaced = descriptor_named_by(output_) < 0 &&
                        (::stat(output_.c_str(), &info) != 0 || S_ISREG(info.st_mode));
  fd_ = replaced ? unnamed_file(folder_) : -1;
  if (fd_ < 0) {
    const char* tmpdir = std::getenv("TMPDIR");
    folder_ = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    fd_ = unnamed_file(folder_);
  }
  if (fd_ < 0) return fail("cannot create a temporary file for sorting");
  // Allocated only once there is a descriptor: past create(), an open fd_ with no error_ implies a
  // buffer to copy into.
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  return true;
}

auto SpillFile::write_at(std::uint64_t offset, std::string_view bytes) const -> int {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite takes its own offset and leaves the descriptor's alone, which is what lets several
    // threads write separate parts through one fd_.
    const ssize_t put =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // No progress and no errno: reported as a full disk, because trying again could loop forever.
    if (put == 0) return ENOSPC;
    done += std::size_t(put);
  }
  return 0;
}

// Puts the value back into errno, where fail() looks for it; it may come from a write_at on
// another thread, whose errno is not visible here.
auto SpillFile::fail_write(int errno_value) -> bool {
  errno = errno_value;
  return fail("cannot write a temporary file for sorting");
}

auto SpillFile::flush() -> bool {
  // The buffer's first byte belongs at written_. On failure neither counter moves, and an empty
  // buffer writes nothing and succeeds.
  if (const int failure = write_at(written_, {buffer_.get(), buffered_}); failure != 0)
    return fail_write(failure);
  written_ += buffered_;
  buffered_ = 0;
  return true;
}

auto SpillFile::reserve(std::uint64_t size, std::uint64_t& at) -> bool {
  if (error_) return false;
  if (fd_ < 0 && !create()) return false;
  // Buffered bytes come before the reserved part, so they must be written before written_ jumps
  // over it. With written_ 1000, buffered_ 24 and size 500, `at` is 1024 and the next append lands
  // at 1524.
  if (!flush()) return false;
  at = written_;
  written_ += size;
  return true;
}

auto SpillFile::append(std::string_view bytes) -> bool {
  if (error_) return false;
  if (fd_ < 0 && !create()) return false;
  while (!bytes.empty()) {
    // A full buffer is written only when more bytes arrive, so up to kBufferSize bytes can still
    // be in memory after append returns.
    if (buffered_ == kBufferSize && !flush()) return false;
    const std::size_t part = std::min(bytes.size(), kBufferSize - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes.data(), part);
    buffered_ += part;
    bytes.remove_prefix(part);
  }
  return true;
}

auto SpillFile::append_row(const MergeRow& row) -> bool {
  const StoredRowHeader header{row.key, row.input, row.line, row.bytes.size()};
  return append({reinterpret_cast<const char*>(&header), sizeof header}) && append(row.bytes);
}

auto SpillFile::read(std::uint64_t offset, char* into, std::size_t size) -> bool {
  if (error_) return false;
  // The range may reach into bytes still in the buffer: with written_ 1000 and buffered_ 24,
  // reading 10 bytes at 1010 needs the flush first.
  if (offset + size > written_ && !flush()) return false;
  while (size > 0) {
    const ssize_t got = ::pread(fd_, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file sets no errno, so one is supplied for the message.
      if (got == 0) errno = EIO;
      return fail("cannot read a temporary file for sorting");
    }
    into += got;
    offset += std::uint64_t(got);
    size -= std::size_t(got);
  }
  return true;
}

void SpillFile::cut(std::uint64_t end) {
  // The cut falls within the buffer, so only its tail is dropped: written_ 1000 and end 1010 keep
  // 10 bytes. `end` must not lie past end().
  if (end >= written_) {
    buffered_ = std::size_t(end - written_);
    return;
  }
  buffered_ = 0;
  written_ = end;
  if (fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(end)) != 0)
    fail("cannot shorten a temporary file for sorting");
}

StoredRunCursor::StoredRunCursor(SpillFile& file, std::uint64_t begin, std::uint64_t end,
                                 std::size_t buffer_size, bool* stop)
    : file_(file), next_(begin), end_(end), buffer_size_(buffer_size), stop_(stop) {}

auto StoredRunCursor::advance() -> bool {
  // False both at the end of the run and after a failed read; only the latter sets *stop_.
  if (!hold(sizeof(StoredRowHeader))) return false;
  StoredRowHeader header{};
  std::memcpy(&header, buffer_.get() + at_, sizeof header);
  const std::size_t size = sizeof header + std::size_t(header.size);
  // at_ still points at the header, so a refill here keeps header and bytes together. It may move
  // the buffer, so the row's view is taken afterwards and holds only until the next advance().
  if (!hold(size)) return false;
  row_ = MergeRow{header.key,
                  std::size_t(header.input),
                  header.line,
                  {buffer_.get() + at_ + sizeof header, std::size_t(header.size)}};
  at_ += size;
  return true;
}

// Makes sure the buffer holds `size` bytes from at_ on: moves what is left to
// the front, grows the buffer for a row larger than it, and reads on.
auto StoredRunCursor::hold(std::size_t size) -> bool {
  const std::size_t left = held_ - at_;
  if (left >= size) return true;
  const std::uint64_t remaining = end_ - next_;
  if (left + remaining < size) return false;  // the end of the run
  // With a buffer size of 4096, a row of 5000 bytes asks for 5000, while a run with 100 bytes left
  // asks for just 100.
  const std::size_t wanted =
      std::max(size, std::size_t(std::min<std::uint64_t>(buffer_size_, left + remaining)));
  if (wanted > capacity_) {
    auto bigger = std::make_unique_for_overwrite<char[]>(wanted);
    if (left > 0) std::memcpy(bigger.get(), buffer_.get() + at_, left);
    buffer_ = std::move(bigger);
    capacity_ = wanted;
  } else if (left > 0) {
    std::memmove(buffer_.get(), buffer_.get() + at_, left);
  }
  at_ = 0;
  held_ = left;
  // Bounded by `remaining`, so bytes of whatever follows this run are never read.
  const std::size_t more = std::size_t(std::min<std::uint64_t>(capacity_ - held_, remaining));
  if (!file_.read(next_, buffer_.get() + held_, more)) {
    *stop_ = true;
    return false;
  }
  next_ += more;
  held_ += more;
  return true;
}

}  // namespace talvorin
