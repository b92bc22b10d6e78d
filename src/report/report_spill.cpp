// See report_spill.h.
#include "report/report_spill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace talvorin::report {

namespace {

// An unnamed file in `folder`, or -1.
auto unnamed_file(const std::string& folder) -> int {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Only errors that can mean O_TMPFILE is not supported lead on to the named file; others, such
  // as a missing folder, are returned as failure.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // No O_TMPFILE here: a named file, unlinked at once.
  std::string pattern = folder + "/.talvorin-report-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

// A reference, so that a caller can change the size; append reads it anew on each call.
auto spill_chunk_bytes() -> std::size_t& {
  static std::size_t bytes = std::size_t{16} << 10;
  return bytes;
}

auto SpillStore::shared() -> SpillStore& {
  static SpillStore store;
  return store;
}

SpillStore::~SpillStore() {
  if (fd_ >= 0) ::close(fd_);
}

auto SpillStore::create() -> bool {
  if (fd_ >= 0) return true;
  // A failure is remembered, so later chunks stay in memory without another try at a file.
  if (unusable_) return false;
  const char* tmpdir = std::getenv("TMPDIR");
  fd_ = unnamed_file(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
  unusable_ = fd_ < 0;
  return !unusable_;
}

auto SpillStore::put(std::string_view bytes) -> std::optional<std::uint64_t> {
  // Held from reading end_ to moving it, so that two threads never write at the same offset.
  const std::scoped_lock lock(mutex_);
  if (!create()) return std::nullopt;
  const std::uint64_t offset = end_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    // A full disk: this chunk stays in memory; a later one may fit.
    if (put <= 0) return std::nullopt;
    done += std::size_t(put);
  }
  // Moved only once the whole chunk is written: after a failure the next put starts at the same
  // offset, over whatever part was written.
  end_ += bytes.size();
  return offset;
}

auto SpillStore::get(std::uint64_t offset, char* into, std::size_t size) -> bool {
  while (size > 0) {
    const ssize_t got = ::pread(fd_, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is a failure too: the file ended before the chunk did.
    if (got <= 0) {
      // Kept beyond this call because Reader::next gives nullopt both at the end and on failure;
      // write_report asks read_failed() to tell them apart.
      read_failed_ = true;
      return false;
    }
    into += got;
    offset += std::uint64_t(got);
    size -= std::size_t(got);
  }
  return true;
}

auto SpillStore::read_failed() const -> bool { return read_failed_; }

void SpilledBytes::store_tail() {
  Chunk chunk;
  chunk.size = tail_.size();
  if (const auto offset = SpillStore::shared().put(tail_)) {
    chunk.offset = *offset;
    chunk.stored = true;
    tail_.clear();
  } else {
    chunk.held = std::move(tail_);
    // A moved-from string may hold anything, so it is emptied before the next record.
    tail_ = {};
  }
  chunks_.push_back(std::move(chunk));
}

// A record is never split between chunks: with 16384 bytes to a chunk, a tail of 16000 is stored
// before a record of 500 is added. A record longer than a chunk makes a larger one by itself.
void SpilledBytes::append(std::string_view record) {
  const std::size_t chunk_bytes = spill_chunk_bytes();
  if (!tail_.empty() && tail_.size() + record.size() > chunk_bytes) store_tail();
  // Grown by doubling, but to no more than a chunk: most lists stay short.
  if (tail_.size() + record.size() > tail_.capacity())
    tail_.reserve(
        std::max(std::min(2 * tail_.capacity(), chunk_bytes), tail_.size() + record.size()));
  tail_.append(record);
}

void SpilledBytes::clear() {
  chunks_ = {};
  tail_ = {};
}

// Gives the chunks in the order appended, then the tail. A stored chunk's view points into
// buffer_, which the next stored chunk overwrites, so it must be used before the next call.
auto SpilledBytes::Reader::next() -> std::optional<std::string_view> {
  if (chunk_ < bytes_.chunks_.size()) {
    const Chunk& chunk = bytes_.chunks_[chunk_++];
    if (!chunk.stored) return std::string_view(chunk.held);
    buffer_.resize(chunk.size);
    if (!SpillStore::shared().get(chunk.offset, buffer_.data(), chunk.size)) {
      // Skips the remaining chunks and the tail, so that the list ends here rather than going on
      // with a hole.
      chunk_ = bytes_.chunks_.size();
      tail_done_ = true;
      return std::nullopt;
    }
    return std::string_view(buffer_);
  }
  if (tail_done_ || bytes_.tail_.empty()) return std::nullopt;
  tail_done_ = true;
  return std::string_view(bytes_.tail_);
}

}  // namespace talvorin::report
