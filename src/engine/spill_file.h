// One unnamed temporary file for the sorted runs a merge cannot hold in
// memory. It is gone when it is closed or the process ends, however it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/merge_row.h"
#include "io/merge_error.h"

namespace talvorin {

class SpillFile {
 public:
  // The file is made on first use in the folder of `output` (unless that is
  // a device, a FIFO or one of the process's descriptors), else in TMPDIR (or
  // /tmp): as an O_TMPFILE file, or where that is refused, as a file that is
  // unlinked the moment it is made.
  explicit SpillFile(std::string output);
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  auto operator=(const SpillFile&) -> SpillFile& = delete;

  // Appends `bytes`; false after a failure (see error()).
  auto append(std::string_view bytes) -> bool;
  // Appends one row as a run stores it.
  auto append_row(const MergeRow& row) -> bool;
  // The offset at which the next byte appended will stand.
  [[nodiscard]] auto end() const -> std::uint64_t { return written_ + buffered_; }
  // Sets the next `size` bytes apart, at `at`, for write_at; false after a failure.
  auto reserve(std::uint64_t size, std::uint64_t& at) -> bool;
  // Writes `bytes` at `offset`, in a part set apart by reserve: from any
  // thread, while no other writes the same part. 0, or the errno of the failure.
  [[nodiscard]] auto write_at(std::uint64_t offset, std::string_view bytes) const -> int;
  // A write_at failed with `errno_value`: the file fails as append would; false.
  auto fail_write(int errno_value) -> bool;
  // Reads `size` bytes from `offset`, which must lie before end().
  auto read(std::uint64_t offset, char* into, std::size_t size) -> bool;
  // Forgets everything from `end` on.
  void cut(std::uint64_t end);

  [[nodiscard]] auto error() const -> const std::optional<MergeError>& { return error_; }

 private:
  auto create() -> bool;
  auto flush() -> bool;
  auto fail(const std::string& what) -> bool;

  std::string output_;
  std::string folder_;  // where the file was made, for messages
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t written_ = 0;
  std::optional<MergeError> error_;
};

// A run's row as stored: this header, then the row's bytes.
struct StoredRowHeader {
  std::uint64_t key;
  std::uint64_t input;
  std::uint64_t line;
  std::uint64_t size;
};

// The rows of a run stored at [begin, end) of the spill file, in order.
class StoredRunCursor final : public RowCursor {
 public:
  StoredRunCursor(SpillFile& file, std::uint64_t begin, std::uint64_t end, std::size_t buffer_size,
                  bool* stop);
  auto advance() -> bool override;

 private:
  auto hold(std::size_t size) -> bool;

  SpillFile& file_;
  std::uint64_t next_;  // file offset of the first byte not yet in the buffer
  std::uint64_t end_;
  std::size_t buffer_size_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t at_ = 0;  // in the buffer
  std::size_t held_ = 0;  // bytes in the buffer
  bool* stop_;
};

}  // namespace talvorin
